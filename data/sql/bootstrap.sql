-- Bootstrap schema of a new database, run through the call interface when
-- the database is created: the server views (owner SYS) and the option's
-- dictionary (owner ZYNSYS).  Each statement ends with ';' at the end of a
-- line; a line "-- @user NAME" runs the statements after it as user NAME.

-- @user SYS
create table V$VERSION (banner varchar2(80) not null);
insert into V$VERSION values ('Velmor7 Server Release 7.3.0 - Embedded Edition');
create table DUAL (dummy varchar2(1));
insert into DUAL values ('X');
grant select on V$VERSION to public;
grant select on DUAL to public;
create public synonym V$VERSION for SYS.V$VERSION;
create public synonym DUAL for SYS.DUAL;
commit;

-- @user ZYNSYS
create table dr$policy (pol_id number(38) not null primary key, pol_name varchar2(30) not null,
  pol_owner varchar2(30) not null, pol_tablename varchar2(64), pol_text_expr varchar2(2000),
  pol_text_type varchar2(10), pol_key_name varchar2(256), pol_key_type varchar2(10),
  pol_ln_name varchar2(30), pol_ln_type number(38));
create table dr$text_index (txi_pol_id number(38) not null, txi_suffix varchar2(4));
create table dr$source (src_id number(38) not null, src_name varchar2(30), src_owner varchar2(30),
  src_table_name varchar2(64), src_column_name varchar2(64), src_refresh number(38), src_next date,
  src_sid number(38));
create table dr$preference (pre_id number(38) not null primary key, pre_name varchar2(30),
  pre_owner varchar2(30), pre_obj_id number(38), pre_cla_id number(38));
create table dr$preference_attribute (pat_pre_id number(38) not null, pat_name varchar2(100) not null,
  pat_value varchar2(1024), pat_seq number(38));
create table dr$object_attribute (oat_obj_id number(38) not null, oat_cla_id number(38) not null,
  oat_name varchar2(100) not null, oat_ordinal number(38), oat_datatype varchar2(10), oat_optional varchar2(1),
  oat_repeatable varchar2(1), oat_range varchar2(60));
create table dr$policy_preference (ppr_pol_id number(38) not null, ppr_position number(38) not null,
  ppr_pre_id number(38) not null);
create table DR$TEXT_INDEX_LOG (txil_pol_id number(38) not null, txil_operation varchar2(1),
  txil_oper_stage varchar2(1), txil_run_seq number(38), txil_server_id number(38),
  txil_first_doc varchar2(64), txil_doc_selected_cnt number(38), txil_last_doc varchar2(256),
  txil_doc_processed_cnt number(38) default 0, txil_mid_flush_flag varchar2(1), txil_end_time date,
  txil_curr_run number(38));
create table DRQ_INPROG (sid number(38), pkey varchar2(256));
create table DR$PENDING (pnd_pol_id number(38), pnd_key varchar2(256), pnd_oper varchar2(1), pnd_time date);
create table DR$INPROG_POLICY (sid number(38), pol_id number(38));
create table DR$THS (ths_id number(38) not null primary key, ths_name varchar2(30) not null unique);
create table DR$SQE (pol_id number(38) not null, query_name varchar2(32) not null,
  session_id varchar2(32) not null, query_text varchar2(2000), tstamp date, hwmark number(38) default 0);
create table DR$CONTAINS (con_username varchar2(30), con_session number(38), con_queryid number(38),
  con_policy number(38), con_contid number(38), con_bind varchar2(30), con_pos number(38),
  con_text varchar2(2000), con_restab varchar2(30), con_dblink varchar2(128));
create table DR$BIND (bin_username varchar2(30), bin_session number(38), bin_queryid number(38),
  bin_bind varchar2(30), bin_pos number(38));
create table zyn_settings (settings_label varchar2(80) not null, settings long);
create table zyn_uda_concepts (udac_term varchar2(80), udac_cat_id number(38));
create table zyn_uda_cat_id (udac_cat_id number(38), udac_cat_text varchar2(80));
create table zyn_uda_lex (udal_term varchar2(80), udal_topicalizer varchar2(1));
create table AT$LN_sense (Concept_Sense varchar2(80), Concept_Weight number(38), Usage varchar2(1),
  Lexicon_word varchar2(80));
-- Readable by everybody; of dr$policy, DR$TEXT_INDEX_LOG, DRQ_INPROG,
-- DR$PENDING, DR$SQE, DR$CONTAINS and DR$BIND, which hold the rows of every
-- user, a user reaches only its own rows, an administrator all (the
-- database layer limits the rows: src/platform/db/README.md, "Rows of
-- shared tables").
grant select on dr$policy to public;
grant select on dr$text_index to public;
grant select on dr$source to public;
grant select on dr$preference to public;
grant select on dr$preference_attribute to public;
grant select on dr$object_attribute to public;
grant select on dr$policy_preference to public;
grant select on DR$TEXT_INDEX_LOG to public;
grant select on DRQ_INPROG to public;
grant select on DR$PENDING to public;
grant select on DR$THS to public;
grant select on DR$SQE to public;
grant select, insert, delete on DR$CONTAINS to public;
grant select, insert, delete on DR$BIND to public;
grant select on zyn_settings to public;
grant select on zyn_uda_concepts to public;
grant select on zyn_uda_cat_id to public;
grant select on zyn_uda_lex to public;
grant select on AT$LN_sense to public;
-- @user SYS
create public synonym dr$policy for ZYNSYS.dr$policy;
create public synonym dr$text_index for ZYNSYS.dr$text_index;
create public synonym dr$source for ZYNSYS.dr$source;
create public synonym dr$preference for ZYNSYS.dr$preference;
create public synonym dr$preference_attribute for ZYNSYS.dr$preference_attribute;
create public synonym dr$object_attribute for ZYNSYS.dr$object_attribute;
create public synonym dr$policy_preference for ZYNSYS.dr$policy_preference;
create public synonym DR$TEXT_INDEX_LOG for ZYNSYS.DR$TEXT_INDEX_LOG;
create public synonym DRQ_INPROG for ZYNSYS.DRQ_INPROG;
create public synonym DR$PENDING for ZYNSYS.DR$PENDING;
create public synonym DR$THS for ZYNSYS.DR$THS;
create public synonym DR$SQE for ZYNSYS.DR$SQE;
create public synonym DR$CONTAINS for ZYNSYS.DR$CONTAINS;
create public synonym DR$BIND for ZYNSYS.DR$BIND;
create public synonym zyn_settings for ZYNSYS.zyn_settings;
create public synonym zyn_uda_concepts for ZYNSYS.zyn_uda_concepts;
create public synonym zyn_uda_cat_id for ZYNSYS.zyn_uda_cat_id;
create public synonym zyn_uda_lex for ZYNSYS.zyn_uda_lex;
create public synonym AT$LN_sense for ZYNSYS.AT$LN_sense;
