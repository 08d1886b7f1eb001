-- Tables of the thesaurus package ZYNSYS.ZYN_THS (the package itself is
-- native code: src/platform/db/native/native_zyn_ths.cc).  Run after bootstrap.sql,
-- which creates DR$THS (ths_id, ths_name) and its public synonym; same
-- format: each statement ends with ';' at the end of a line, and a line
-- "-- @user NAME" runs the statements after it as user NAME.
--
-- THS$PHRASE holds every phrase of a thesaurus once, as first written; the
-- upper-case form finds it again whatever case a later line uses.
-- THS$REL holds one row per relation line, "phrase REL related phrase",
-- exactly as the thesaurus file wrote it (rel is BT, BTG, BTP, NT, NTG,
-- NTP, RT, SN, SYN, TT, UF or USE); rel_seq keeps the order of the file,
-- so a dump writes the entries back in that order.

-- @user ZYNSYS
create table THS$PHRASE (ths_id number(38) not null, phr_id number(38) not null,
  phrase varchar2(256) not null, upper_phrase varchar2(256) not null);
create unique index THS$PHRASE_ID on THS$PHRASE (ths_id, phr_id);
create unique index THS$PHRASE_UPPER on THS$PHRASE (ths_id, upper_phrase);
create table THS$REL (ths_id number(38) not null, rel_seq number(38) not null,
  phr_id number(38) not null, rel varchar2(4) not null, rel_phr_id number(38) not null);
create unique index THS$REL_SEQ on THS$REL (ths_id, rel_seq);
create index THS$REL_PHR on THS$REL (ths_id, phr_id);
create index THS$REL_REL on THS$REL (ths_id, rel_phr_id);
-- The package runs with its owner's rights, so callers are granted no
-- change to these tables: rows come only through ZYN_THS.  Reading stays
-- open, as for DR$THS, for the query side's walk over the relations.
grant select on THS$PHRASE to public;
grant select on THS$REL to public;
commit;
