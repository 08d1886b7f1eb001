-- The dictionary of policies: the objects a preference may name, the
-- attributes each object takes, and the default preference of every class.
-- Run after bootstrap.sql, which creates the dictionary tables (dr$policy,
-- dr$preference, dr$preference_attribute, dr$object_attribute,
-- dr$policy_preference ...) and their public synonyms; same format: each
-- statement ends with ';' at the end of a line, and a line "-- @user NAME"
-- runs the statements after it as user NAME.
--
-- dr$object names the members of each component class by class and object
-- number (the row of the class's factory table) so that dr_admin can make a
-- preference from a member's name.  Row 0 of a factory table (the default
-- member) has no name of its own here: it is the member of row 1, except in
-- class 7, where it is the NOOP ENGINE.
--
-- dr$object_attribute holds one row for every attribute an object takes:
-- its name, its code (oat_ordinal, the number the component reads), whether
-- it is a text ('STRING') or a number ('NUMBER'), whether it may be left out
-- (oat_optional 'Y'), whether one preference may hold it several times
-- (oat_repeatable 'Y': stop words, per-format programs), and the values a
-- number may take (oat_range: "LOW..HIGH", or "LOW.." without a top,
-- several ranges joined by ","; NULL: any whole number of 32 bits).  The
-- ranges are those the components check when they read the preference;
-- dr_admin.set_attribute refuses a value outside them at once, with the
-- component's own message.  Rows exist for every object number that reads
-- attributes, row 0 included where it is the member of row 1.
--
-- The default preference of class k has id k and takes no attributes; new
-- preferences get ids above 10.

-- @user ZYNSYS
create table dr$object (obj_cla_id number(38) not null, obj_id number(38) not null,
  obj_name varchar2(30) not null);
create unique index dr$object_name on dr$object (obj_name);
create unique index dr$object_id on dr$object (obj_cla_id, obj_id);
create unique index dr$preference_name on dr$preference (pre_owner, pre_name);
create unique index dr$policy_name on dr$policy (pol_owner, pol_name);
create unique index dr$policy_preference_pos on dr$policy_preference (ppr_pol_id, ppr_position);
create index dr$preference_attribute_pre on dr$preference_attribute (pat_pre_id, pat_name);
create index dr$object_attribute_obj on dr$object_attribute (oat_cla_id, oat_obj_id, oat_name);
grant select on dr$object to public;

insert into dr$object values (1, 1, 'DIRECT_DATASTORE');
insert into dr$object values (1, 2, 'DETAIL_DATASTORE');
insert into dr$object values (1, 3, 'FILE_DATASTORE');
insert into dr$object values (1, 4, 'URL_DATASTORE');
insert into dr$object values (3, 1, 'PASS_THROUGH_FILTER');
insert into dr$object values (3, 2, 'CHAINING_FILTER');
insert into dr$object values (3, 3, 'HTML_FILTER');
insert into dr$object values (3, 4, 'USER_FILTER');
insert into dr$object values (4, 1, 'BASIC_LEXER');
insert into dr$object values (4, 2, 'JAPANESE_LEXER');
insert into dr$object values (4, 3, 'KOREAN_LEXER');
insert into dr$object values (4, 4, 'THEME_LEXER');
insert into dr$object values (4, 5, 'CHINESE_LEXER');
insert into dr$object values (5, 1, 'WORD_LIST');
insert into dr$object values (6, 1, 'STOP_LIST');
insert into dr$object values (7, 1, 'BASE_ENGINE');
insert into dr$object values (7, 2, 'NOOP_ENGINE');
insert into dr$object values (8, 1, 'LOADER_ENGINE');
insert into dr$object values (9, 1, 'PASS_THROUGH_TRANSLATOR');
insert into dr$object values (9, 2, 'COMMAND_TRANSLATOR');
insert into dr$object values (10, 1, 'DIRECTORY_READER');

-- The default preferences: id = class number, owned by ZYNSYS.
insert into dr$preference values (1, 'DEFAULT_DATASTORE', 'ZYNSYS', 1, 1);
insert into dr$preference values (2, 'DEFAULT_COMPRESSOR', 'ZYNSYS', 0, 2);
insert into dr$preference values (3, 'DEFAULT_FILTER', 'ZYNSYS', 1, 3);
insert into dr$preference values (4, 'DEFAULT_LEXER', 'ZYNSYS', 1, 4);
insert into dr$preference values (5, 'DEFAULT_WORDLIST', 'ZYNSYS', 1, 5);
insert into dr$preference values (6, 'DEFAULT_STOPLIST', 'ZYNSYS', 1, 6);
insert into dr$preference values (7, 'DEFAULT_ENGINE', 'ZYNSYS', 1, 7);
insert into dr$preference values (8, 'DEFAULT_LOADER_ENGINE', 'ZYNSYS', 1, 8);
insert into dr$preference values (9, 'DEFAULT_TRANSLATOR', 'ZYNSYS', 1, 9);
insert into dr$preference values (10, 'DEFAULT_READER', 'ZYNSYS', 1, 10);

-- Class 1 "Data Store": every member reads the same ten attributes.  Code
-- 1 has no name of its own; when it is not 0 the detail datastore joins
-- its rows without a line feed after each.
insert into dr$object_attribute values (1, 1, 'no_line_feed', 1, 'NUMBER', 'Y', NULL, NULL);
insert into dr$object_attribute values (1, 1, 'bufsize', 2, 'NUMBER', 'Y', NULL, '2048..65535');
insert into dr$object_attribute values (1, 1, 'path', 3, 'STRING', 'Y', NULL, NULL);
insert into dr$object_attribute values (1, 1, 'timeout', 4, 'NUMBER', 'Y', NULL, '15..3600');
insert into dr$object_attribute values (1, 1, 'maxthreads', 5, 'NUMBER', 'Y', NULL, '1..1024');
insert into dr$object_attribute values (1, 1, 'urlsize', 6, 'NUMBER', 'Y', NULL, '32..65535');
insert into dr$object_attribute values (1, 1, 'maxurls', 7, 'NUMBER', 'Y', NULL, '1..');
insert into dr$object_attribute values (1, 1, 'maxdocsize', 8, 'NUMBER', 'Y', NULL, '256..');
insert into dr$object_attribute values (1, 1, 'http_proxy', 9, 'STRING', 'Y', NULL, NULL);
insert into dr$object_attribute values (1, 1, 'no_proxy', 10, 'STRING', 'Y', NULL, NULL);
insert into dr$object_attribute select 0, 1, oat_name, oat_ordinal, oat_datatype, oat_optional, oat_repeatable, oat_range
  from dr$object_attribute where oat_cla_id = 1 and oat_obj_id = 1;
insert into dr$object_attribute select 2, 1, oat_name, oat_ordinal, oat_datatype, oat_optional, oat_repeatable, oat_range
  from dr$object_attribute where oat_cla_id = 1 and oat_obj_id = 1;
insert into dr$object_attribute select 3, 1, oat_name, oat_ordinal, oat_datatype, oat_optional, oat_repeatable, oat_range
  from dr$object_attribute where oat_cla_id = 1 and oat_obj_id = 1;
insert into dr$object_attribute select 4, 1, oat_name, oat_ordinal, oat_datatype, oat_optional, oat_repeatable, oat_range
  from dr$object_attribute where oat_cla_id = 1 and oat_obj_id = 1;

-- Class 3 "Filter".  The pass-through filter (rows 0 and 1) reads none.
-- The chaining filter's preference also serves the user and binary filters
-- it makes: the document format, per-format programs ("number,program"),
-- and the user program.
insert into dr$object_attribute values (2, 3, 'format', 1, 'NUMBER', 'Y', NULL, '0..13,996..999');
insert into dr$object_attribute values (2, 3, 'format_program', 2, 'STRING', 'Y', 'Y', NULL);
insert into dr$object_attribute values (2, 3, 'program', 3, 'STRING', 'Y', NULL, NULL);
insert into dr$object_attribute values (3, 3, 'japanese_conversion', 1, 'NUMBER', 'Y', NULL, NULL);
insert into dr$object_attribute values (4, 3, 'program', 1, 'STRING', 'N', NULL, NULL);

-- Class 4 "Lexer": the basic lexer (rows 0 and 1) and the Korean lexer
-- (which accepts the same codes without using them); the Japanese and
-- Chinese lexers take the pair mode only; the theme lexer none.
insert into dr$object_attribute values (1, 4, 'sentence_chars', 1, 'STRING', 'Y', NULL, NULL);
insert into dr$object_attribute values (1, 4, 'join_chars', 2, 'STRING', 'Y', NULL, NULL);
insert into dr$object_attribute values (1, 4, 'skip_chars', 3, 'STRING', 'Y', NULL, NULL);
insert into dr$object_attribute values (1, 4, 'decimal_point', 4, 'STRING', 'Y', NULL, NULL);
insert into dr$object_attribute values (1, 4, 'group_separator', 5, 'STRING', 'Y', NULL, NULL);
insert into dr$object_attribute values (1, 4, 'continuation_chars', 6, 'STRING', 'Y', NULL, NULL);
insert into dr$object_attribute values (1, 4, 'mixed_case', 7, 'NUMBER', 'Y', NULL, NULL);
insert into dr$object_attribute select 0, 4, oat_name, oat_ordinal, oat_datatype, oat_optional, oat_repeatable, oat_range
  from dr$object_attribute where oat_cla_id = 4 and oat_obj_id = 1;
insert into dr$object_attribute select 3, 4, oat_name, oat_ordinal, oat_datatype, oat_optional, oat_repeatable, oat_range
  from dr$object_attribute where oat_cla_id = 4 and oat_obj_id = 1;
insert into dr$object_attribute values (2, 4, 'pair_mode', 8, 'NUMBER', 'Y', NULL, NULL);
insert into dr$object_attribute values (5, 4, 'pair_mode', 8, 'NUMBER', 'Y', NULL, NULL);

-- Class 5 "Word List" (rows 0 and 1).
insert into dr$object_attribute values (1, 5, 'word_table', 1, 'STRING', 'Y', NULL, NULL);
insert into dr$object_attribute values (1, 5, 'table_clause', 2, 'STRING', 'Y', NULL, NULL);
insert into dr$object_attribute values (1, 5, 'index_clause', 3, 'STRING', 'Y', NULL, NULL);
insert into dr$object_attribute values (1, 5, 'width', 4, 'NUMBER', 'Y', NULL, '6..64');
insert into dr$object_attribute values (1, 5, 'groups', 5, 'NUMBER', 'Y', NULL, '3..10');
insert into dr$object_attribute values (1, 5, 'stemmer_language', 6, 'NUMBER', 'Y', NULL, '1..10');
insert into dr$object_attribute values (1, 5, 'attribute_7', 7, 'NUMBER', 'Y', NULL, '1..10');
insert into dr$object_attribute values (1, 5, 'attribute_8', 8, 'NUMBER', 'Y', NULL, '0..1');
insert into dr$object_attribute values (1, 5, 'soundex', 9, 'NUMBER', 'Y', NULL, '0..1');
insert into dr$object_attribute values (1, 5, 'fuzzy_variant', 10, 'NUMBER', 'Y', NULL, '1..2');
insert into dr$object_attribute select 0, 5, oat_name, oat_ordinal, oat_datatype, oat_optional, oat_repeatable, oat_range
  from dr$object_attribute where oat_cla_id = 5 and oat_obj_id = 1;

-- Class 6 "Stop List" (rows 0, 1 and 2): one row per stop word.
insert into dr$object_attribute values (1, 6, 'stop_word', 2, 'STRING', 'Y', 'Y', NULL);
insert into dr$object_attribute values (0, 6, 'stop_word', 2, 'STRING', 'Y', 'Y', NULL);
insert into dr$object_attribute values (2, 6, 'stop_word', 2, 'STRING', 'Y', 'Y', NULL);

-- Class 7 "Engine": the Base engine (row 1).  Codes 3 to 32 are the
-- tablespace, storage and further clauses of the index objects (index
-- table I1T, its index I1I, key map KTB with indexes KIK and KID, id list
-- LST with index LIX, stored query results SQR with index SRI); negative
-- codes tune memory and batch sizes.  The NOOP ENGINE reads none.
insert into dr$object_attribute values (1, 7, 'word_positions', 1, 'NUMBER', 'Y', NULL, '0..1');
insert into dr$object_attribute values (1, 7, 'index_memory', 2, 'NUMBER', 'Y', NULL, NULL);
insert into dr$object_attribute values (1, 7, 'i1i_tablespace', 3, 'STRING', 'Y', NULL, NULL);
insert into dr$object_attribute values (1, 7, 'i1i_storage', 4, 'STRING', 'Y', NULL, NULL);
insert into dr$object_attribute values (1, 7, 'i1i_clause', 5, 'STRING', 'Y', NULL, NULL);
insert into dr$object_attribute values (1, 7, 'i1t_tablespace', 6, 'STRING', 'Y', NULL, NULL);
insert into dr$object_attribute values (1, 7, 'i1t_storage', 7, 'STRING', 'Y', NULL, NULL);
insert into dr$object_attribute values (1, 7, 'i1t_clause', 8, 'STRING', 'Y', NULL, NULL);
insert into dr$object_attribute values (1, 7, 'kid_tablespace', 9, 'STRING', 'Y', NULL, NULL);
insert into dr$object_attribute values (1, 7, 'kid_storage', 10, 'STRING', 'Y', NULL, NULL);
insert into dr$object_attribute values (1, 7, 'kid_clause', 11, 'STRING', 'Y', NULL, NULL);
insert into dr$object_attribute values (1, 7, 'kik_tablespace', 12, 'STRING', 'Y', NULL, NULL);
insert into dr$object_attribute values (1, 7, 'kik_storage', 13, 'STRING', 'Y', NULL, NULL);
insert into dr$object_attribute values (1, 7, 'kik_clause', 14, 'STRING', 'Y', NULL, NULL);
insert into dr$object_attribute values (1, 7, 'ktb_tablespace', 15, 'STRING', 'Y', NULL, NULL);
insert into dr$object_attribute values (1, 7, 'ktb_storage', 16, 'STRING', 'Y', NULL, NULL);
insert into dr$object_attribute values (1, 7, 'ktb_clause', 17, 'STRING', 'Y', NULL, NULL);
insert into dr$object_attribute values (1, 7, 'lix_tablespace', 18, 'STRING', 'Y', NULL, NULL);
insert into dr$object_attribute values (1, 7, 'lix_storage', 19, 'STRING', 'Y', NULL, NULL);
insert into dr$object_attribute values (1, 7, 'lix_clause', 20, 'STRING', 'Y', NULL, NULL);
insert into dr$object_attribute values (1, 7, 'lst_tablespace', 21, 'STRING', 'Y', NULL, NULL);
insert into dr$object_attribute values (1, 7, 'lst_storage', 22, 'STRING', 'Y', NULL, NULL);
insert into dr$object_attribute values (1, 7, 'lst_clause', 23, 'STRING', 'Y', NULL, NULL);
insert into dr$object_attribute values (1, 7, 'sqr_tablespace', 27, 'STRING', 'Y', NULL, NULL);
insert into dr$object_attribute values (1, 7, 'sqr_storage', 28, 'STRING', 'Y', NULL, NULL);
insert into dr$object_attribute values (1, 7, 'sqr_clause', 29, 'STRING', 'Y', NULL, NULL);
insert into dr$object_attribute values (1, 7, 'sri_tablespace', 30, 'STRING', 'Y', NULL, NULL);
insert into dr$object_attribute values (1, 7, 'sri_storage', 31, 'STRING', 'Y', NULL, NULL);
insert into dr$object_attribute values (1, 7, 'sri_clause', 32, 'STRING', 'Y', NULL, NULL);
insert into dr$object_attribute values (1, 7, 'work_memory', -2, 'NUMBER', 'Y', NULL, NULL);
insert into dr$object_attribute values (1, 7, 'list_capacity', -3, 'NUMBER', 'Y', NULL, NULL);
insert into dr$object_attribute values (1, 7, 'statement_size', -4, 'NUMBER', 'Y', NULL, NULL);
insert into dr$object_attribute values (1, 7, 'fetch_memory', -5, 'NUMBER', 'Y', NULL, NULL);
insert into dr$object_attribute values (1, 7, 'max_word_info', -6, 'NUMBER', 'Y', NULL, NULL);
insert into dr$object_attribute values (1, 7, 'gc_word_info', -7, 'NUMBER', 'Y', NULL, NULL);
insert into dr$object_attribute values (1, 7, 'like_fetch_memory', -9, 'NUMBER', 'Y', NULL, NULL);

-- Classes 8 to 10, the load server (drserver load): the directory reader
-- (rows 0 and 1) reads its folder, the pass-through translator (rows 0
-- and 1) a number that, above 0, makes the load files name the files of
-- their LONG values, the command translator (row 2) the program of
-- $VELMOR_HOME/bin that converts each file.  The loader engine reads none.
insert into dr$object_attribute values (1, 10, 'directory', 1, 'STRING', 'N', NULL, NULL);
insert into dr$object_attribute values (0, 10, 'directory', 1, 'STRING', 'N', NULL, NULL);
insert into dr$object_attribute values (1, 9, 'separate', 1, 'NUMBER', 'Y', NULL, NULL);
insert into dr$object_attribute values (0, 9, 'separate', 1, 'NUMBER', 'Y', NULL, NULL);
insert into dr$object_attribute values (2, 9, 'program', 1, 'STRING', 'N', NULL, NULL);
commit;
-- @user SYS
create public synonym dr$object for ZYNSYS.dr$object;
