// Every plain statement and statement template the system sends, formatted
// as the kernel formats it with sample names, must translate and prepare
// on the fixture schema: one row per statement, in the order the kernel's
// parts send them.  DDL rows run (they run at parse), so their order
// matters: the objects they create and drop are their own.
#include <string>

#include "dialect_fixture.h"

namespace dbtest {
namespace {

// ":w1, :w2, ... :wN" style lists: prefix, first..last, separator, digits (0 = as is).
std::string binds(const char* prefix, int first, int last, const char* sep, int digits = 0) {
  // The list is built up here and comes back empty when first is greater than last, because the
  // loop below then never runs.
  std::string r;
  // The range is inclusive at both ends, so it holds last - first + 1 names: 0..39 gives 40 and
  // 1..40 also gives 40.
  for (int i = first; i <= last; ++i) {
    // Holds the text of one number; sixteen chars are enough for any 32-bit int with its sign at
    // the small widths used here.
    char n[16];
    // The "*" takes the zero-padded width from digits, so digits 2 prints 7 as "07" and digits 3
    // prints it as "007"; digits 0 asks for a minimum width of 0, so the number prints as is.
    std::snprintf(n, sizeof n, "%0*d", digits, i);
    // The separator goes before every name except the first, so no separator trails. For example,
    // binds(":b", 0, 2, ", ", 2) yields ":b00, :b01, :b02" and binds(":", 0, 2, ",") yields
    // ":0,:1,:2".
    r += (i == first ? "" : sep) + std::string(prefix) + n;
  }
  // The caller pastes the result straight into an IN (...) or VALUES list, so it carries no
  // brackets of its own.
  return r;
}

// One row of the corpus: a label that names the sending part and the finished statement text.
struct Case {
  // This label is printed only when the statement fails, so the failing row can be found.
  const char* where;  // which part of the system sends it
  // Kept as a std::string because many rows are built by joining the shared fragments below with
  // "+".
  std::string sql;    // as the kernel formats it
};

// Builds the whole table afresh on each call. Fragments that several rows share are built first,
// so each copy of a statement matches its siblings character for character. This includes the odd
// runs of spaces and embedded newlines, which the translator has to accept as sent.
std::vector<Case> corpus() {
  // The sample index table name; most of the word-list, optimizer, garbage, defragment and reader
  // rows read or change it.
  const std::string T = "ZYNSYS.DR_00042_I1T1";
  // A two-branch UNION in which both branches select eleven columns and use the same :cid bind
  // twice, once per branch.
  const std::string policy_select =
      "   Select      pol_id     ,pol_name     ,pol_owner     ,nvl(pol_tablename, 'UNDEFINED')     "
      ",nvl(pol_text_expr, 'UNDEFINED')     ,nvl(pol_text_type, '0')     ,nvl(pol_key_name, 'UNDEFINED')     "
      ",nvl(pol_key_type, '0')     ,nvl(pol_ln_name, 'UNDEFINED')     ,nvl(pol_ln_type,  0)     "
      ",nvl(txi_suffix, '1')    FROM     dr$text_index, dr$policy    where txi_pol_id(+) = pol_id and pol_id = "
      ":cid  union  select    src_id     ,src_name     ,src_owner     ,nvl(src_table_name, 'UNDEFINED')     "
      ",nvl(src_column_name, 'UNDEFINED')     ,src_refresh     ,to_char(src_next)     ,nvl(src_sid, 0)     "
      ",src_owner     ,nvl(src_sid, 0)     ,src_name   from dr$source    where src_id = :cid ";
  // Appended to each of the four UPDATE rows on the log table. The five binds name one log row:
  // policy, operation, stage, run sequence and server.
  const std::string log_where =
      " WHERE txil_pol_id = :cid and txil_operation = :oper and txil_oper_stage = :stage and txil_run_seq = "
      ":rseq and txil_server_id = :svr";
  // Ends just after "txil_oper_stage = ", so each user appends a quoted stage letter and the rest
  // of its condition. Restart 2 uses it twice, once on each side of a UNION ALL.
  const std::string restart_head =
      "select count(1) from dr$text_index_log where txil_pol_id = :pol_id and txil_run_seq = :run_seq and "
      "txil_operation in ('C', 'R') and txil_oper_stage = ";
  // Picks this server's share of rows by key. With :p = 4 and :q = 1, only ids whose
  // mod(trunc(id), 4) is 0 match, such as 0, 4 and 8.
  const std::string slice = "abs(mod(trunc(id), :p)) = :q - 1";
  // The two-key form of the same share split. It multiplies the codes of k1's first two
  // characters, and nvl makes the factor 1 when k1 has only one character and the second substr is
  // NULL.
  const std::string slice2 = "mod(ascii(substr(k1,1,1)) * nvl(ascii(substr(k1,2,1)),1), :p) = :q - 1";
  // Starts with a space and ends with "\n". The optimizer rows therefore follow it with " ORDER BY
  // 1", while the defragment rows put "ORDER BY 1" right after it. :thold is divided by 100 inside
  // the bound.
  const std::string having =
      " GROUP BY word_text\nHAVING count(*) > 1\n   AND (min(first_doc) + max(first_doc)) < 60000\n   AND "
      "(sum(doclsize) / 60000) <= floor(((:thold/100) * count(*)))\n";
  // A correlated subquery that refers to the alias "outer". It is valid only in rows whose FROM
  // gives T that alias, which garbage 0 and garbage restart 0 both do.
  const std::string gc_sub = "(SELECT max(first_doc)\n\t     FROM " + T +
                             " inner\n\t    WHERE inner.word_text = outer.word_text\n\t      "
                             "AND inner.first_doc <= :min_first_doc)";
  // Forty zero-padded binds, :b00 through :b39. The three key-map IN lists share them, and reverse
  // lookup 0 builds the same names with "," as the separator instead.
  const std::string b40 = binds(":b", 0, 39, ", ", 2);
  // The shared tail of the SQE lock, mark and check rows. The SQE results row spells out its own
  // lower-case "where pol_id =" variant rather than using this.
  const std::string sqe_where =
      " WHERE POL_ID = :cid   AND query_name = UPPER(:qname) AND session_id IN (:sid, 'SYSTEM')";
  // Four table names are joined into many rows: the id pool list, the text-key map, and the result
  // table used by the reverse lookup and result rows.
  const std::string lst = "ZYNSYS.DR_00042_LST";
  const std::string ktb = "ZYNSYS.DR_00042_KTB";
  const std::string res = "ZYNSYS.DR$RT_0001";
  // The DDL rows run when parsed, so order matters. DR_00042_X is created before the rows that
  // index it, insert into it, select from it, truncate it or put a synonym on it. Each drop comes
  // after the last use of the object it drops. The word-table rows follow the same create, key,
  // index, check, drop order. The last row of each group is also what clears the name for a later
  // run.
  return {
      {"druostmt", "select count(*) from " + T},
      {"session trace", "ALTER SESSION SET SQL_TRACE = TRUE"},
      {"policy select", policy_select},
      {"attribute select",
       " select at.pat_name, nvl(at.pat_value,'UNDEFINED'), oa.oat_ordinal,          decode(oat_datatype, "
       "'STRING', 1, 0),         decode(oat_optional, 'Y', 1, 0)  from    dr$preference pr   "
       ",dr$preference_attribute at   ,dr$object_attribute oa where     pr.pre_id = :preference and pr.pre_id = "
       "at.pat_pre_id and pr.pre_obj_id = oa.oat_obj_id and pr.pre_cla_id = oa.oat_cla_id  and oa.oat_name = "
       "at.pat_name order by at.pat_name, at.pat_seq"},
      {"create table", "create table ZYNSYS.DR_00042_X (A NUMBER,B VARCHAR2(10)) tablespace T"},
      {"create table, all clauses",
       "create table ZYNSYS.DR_00042_Y (A NUMBER) tablespace USERS storage (initial 10K next 1M minextents 1 "
       "maxextents unlimited pctincrease 0 freelists 1) pctfree 10 nologging"},
      {"create index", "create  index ZYNSYS.DR_00042_XI on ZYNSYS.DR_00042_X (A) tablespace T storage (initial 1M)"},
      {"create unique index", "create unique index ZYNSYS.DR_00042_XU on ZYNSYS.DR_00042_X (A,B) tablespace T"},
      {"create sequence, 5.124 form",
       "create sequence ZYNSYS.DR_00042_KSQ increment by 1 start with 1 minvalue -1 maxvalue 1"},
      {"create sequence, every clause",
       "create sequence ZYNSYS.DR_00042_S2 increment by 1 start with 1 minvalue 1 maxvalue 99 cycle cache 20 order"},
      {"create synonym", "create synonym ZYNSYS.DR_00042_XS for ZYNSYS.DR_00042_X"},
      {"insert builder", "insert into ZYNSYS.DR_00042_X (A,B) values(:v0,:v1)"},
      {"select builder", "select A,B from ZYNSYS.DR_00042_X where A = :v0 order by A"},
      {"truncate", "truncate table ZYNSYS.DR_00042_X"},
      {"drop synonym", "drop synonym ZYNSYS.DR_00042_XS"},
      {"drop index", "drop index ZYNSYS.DR_00042_XI"},
      {"drop sequence", "drop sequence ZYNSYS.DR_00042_KSQ"},
      {"drop table", "drop table ZYNSYS.DR_00042_X"},
      {"claim partition",
       "UPDATE ZYNSYS.DR_00042_RDTOPT SET STATUS = :osts WHERE STATUS = :ists AND SERVER = :svr AND ROWNUM < 2"},
      {"read partition",
       "SELECT LOWVAL, RPAD(HIGHVAL,64,CHR(255)) FROM ZYNSYS.DR_00042_RDTOPT WHERE STATUS = 'I' AND SERVER = :svr "
       "AND ROWNUM < 2"},
      {"log start",
       "INSERT INTO DR$TEXT_INDEX_LOG (txil_pol_id, txil_operation, txil_oper_stage, txil_run_seq, "
       "txil_server_id) values (:cid, :oper, :stage, :rseq, :svr)"},
      {"log end", "UPDATE DR$TEXT_INDEX_LOG SET TXIL_END_TIME = SYSDATE" + log_where},
      {"log first",
       "UPDATE DR$TEXT_INDEX_LOG SET TXIL_FIRST_DOC = :fdoc                            , "
       "TXIL_DOC_SELECTED_CNT = :dsel" +
           log_where},
      {"log last",
       "UPDATE DR$TEXT_INDEX_LOG SET TXIL_LAST_DOC = :ldoc                            , TXIL_DOC_PROCESSED_CNT = "
       "                               TXIL_DOC_PROCESSED_CNT + :dproc                            , "
       "TXIL_MID_FLUSH_FLAG = 'N'" +
           log_where},
      {"log flush", "UPDATE DR$TEXT_INDEX_LOG SET TXIL_MID_FLUSH_FLAG = 'Y'" + log_where},
      {"banner", "select banner from V$VERSION where banner like 'Velmor7%'"},
      {"loader describe", "SELECT * FROM ZYNSYS.DOCS"},
      {"loader insert", "INSERT into ZYNSYS.DOCS values(:ID, :TITLE, TO_DATE(:CREATED, 'YYYY-MM-DD'), :TEXT)"},
      {"thesaurus id", "SELECT THS_ID FROM DR$THS WHERE THS_NAME = UPPER(:thes_name)"},
      {"piece, one key", "select text from ZYNSYS.DOCS where id = :cur_pkey1"},
      {"piece, two keys, detail",
       "select text from ZYNSYS.DOCS2 where k1 = :cur_pkey1 and k2 = :cur_pkey2 and line_no = :line_num"},
      {"selection mode 1", "select id, 'I', text  from ZYNSYS.DOCS BASE   where " + slice +
                               "    and (  :lp1 is NULL or BASE.id > :lp1 )     order by 1"},
      {"selection mode 2, one key",
       "select id PKEY, 'I', text DATA    from ZYNSYS.DOCS BASE    where id in        (select PKEY from "
       "DRQ_INPROG where SID = :sid)    and (  :lp1 is NULL or BASE.id > :lp1 )    order by 1"},
      {"selection mode 2, two keys",
       "select k1, k2, 'I', text DATA , line_no   from ZYNSYS.DOCS2 BASE, DRQ_INPROG DML   where DML.SID = :sid and "
       " BASE.k1 = dmlq.get_textkey(DML.PKEY,1) and BASE.k2 = dmlq.get_textkey(DML.PKEY,2)     and (  :lp1 is NULL or "
       "BASE.k1 > :lp1 or (k1 = :lp1 and BASE.k2 > :lp2) or (BASE.k1=:lp1 and BASE.k2=:lp2 and BASE.line_no > "
       ":last_lineno ) )    order by 1,2, 3"},
      {"selection mode 3",
       "select DML.PKEY PKEY, 'D', NULL, NULL   from DRQ_INPROG DML    where DML.SID = :sid    and ( :lp1 is "
       "NULL or :lp1 < DML.PKEY )    order by 1"},
      {"selection mode 4, one key", "select id, 'I', text  from ZYNSYS.DOCS BASE where id IN       (" +
                                        binds(":x", 0, 49, ",", 3) +
                                        ")      and (  :lp1 is NULL or BASE.id > :lp1 )      order by 1 "},
      {"selection mode 4, two keys",
       "select k1, k2, 'I', text  from ZYNSYS.DOCS2 BASE where  ((k1=:x000 and k2=:x001) or (k1=:x002 and "
       "k2=:x003))      and ( " +
           slice2 + " )      order by 1,2 "},
      {"selection mode 5",
       "select id, 'I', text  from ZYNSYS.DOCS BASE   where " + slice +
           "    and (  :lp1 is NULL or BASE.id > :lp1 )    and id > 42  and id not between 10 and 20 order by 1"},
      {"selection mode 5, two keys",
       "select k1, k2, 'I', text  from ZYNSYS.DOCS2 BASE   where " + slice2 +
           "    and ( :lp1 is NULL or BASE.k1 > :lp1 )    and ((k1 = 'a' and k2 < 'b') OR (k1 = 'a' and k2 > 'c')) "
           " order by 1,2"},
      {"restart 1", restart_head + "'I' and txil_end_time is not null and txil_curr_run is not null"},
      {"restart 2", restart_head +
                        "'P' and txil_end_time is null and txil_last_doc is null and txil_curr_run is "
                        "null union all " +
                        restart_head + "'P' and txil_curr_run is null order by 1"},
      {"restart 3",
       "select min(nvl(txil_last_doc, ' ')) from dr$text_index_log where txil_pol_id = :pol_id and txil_run_seq = "
       ":run_seq and txil_operation in ('C', 'R') and txil_oper_stage = 'P' and txil_end_time is null and "
       "txil_curr_run is null"},
      {"restart 4",
       "select txil_first_doc, txil_last_doc from dr$text_index_log where txil_pol_id = :pol_id and txil_run_seq "
       "= :run_seq and txil_operation in ('C', 'R') and txil_oper_stage = 'P' and txil_last_doc is not null and "
       "txil_curr_run is null order by txil_first_doc"},
      {"count queue", "select count(*) from DRQ_INPROG where DRQ_INPROG.SID = :sid"},
      {"count keys", "select count(id) from ZYNSYS.DOCS    where " + slice +
                         " and id >= (select min(id) from ZYNSYS.DOCS) and id > 42 "},
      {"count distinct", "select count(distinct(k1)) from ZYNSYS.DOCS2    where " + slice2 +
                             " and k1 >= (select min(k1) from ZYNSYS.DOCS2) "},
      {"count detail rows",
       "select count(*) from ZYNSYS.DOCS2    where " + slice2 + " and k1 >= (select min(k1) from ZYNSYS.DOCS2) "},
      {"count of groups", "select count(count(*)) from ZYNSYS.DOCS2    where " + slice2 +
                              " and k1 >= (select min(k1) from ZYNSYS.DOCS2)     group by k1,k2"},
      {"word table",
       "CREATE TABLE ZYNSYS.DR_00042_I1W2 (word VARCHAR2(64), group1 VARCHAR(64), group2 VARCHAR(64)) tablespace "
       "USERS storage (initial 10K)"},
      {"word table key", "alter table ZYNSYS.DR_00042_I1W2 add primary key (word)"},
      {"group index", "CREATE INDEX ZYNSYS.DR_42_GRP_1_I1I ON ZYNSYS.DR_00042_I1W2 (group1) tablespace USERS"},
      {"group index check",
       "select object_name from all_objects where object_name = 'DR_42_GRP_1_I1I' and owner = 'ZYNSYS'"},
      {"word table drop", "drop table ZYNSYS.DR_00042_I1W2"},
      {"word cursor",
       "SELECT word, group1 FROM ZYNSYS.DR_00042_I1W WHERE word IN ( " + binds(":w", 1, 40, ", ") + " ) order by word"},
      {"group cursor", "SELECT  word, group1 FROM ZYNSYS.DR_00042_I1W WHERE group1 IN (" + binds(":w", 1, 40, ", ") +
                           " ) order by group1"},
      {"pattern cursor", "SELECT word_text FROM ZYNSYS.DR_00042_I1T WHERE word_text LIKE :word"},
      {"next word", "SELECT word FROM ZYNSYS.DR_00042_I1W WHERE word > :word ORDER BY word ASC"},
      {"previous word", "SELECT word FROM ZYNSYS.DR_00042_I1W WHERE word < :word ORDER BY WORD DESC"},
      {"lookup",
       "SELECT word from ZYNSYS.DR_00042_I1W WHERE word in (" + binds(":w", 1, 40, ",") + ") ORDER BY word ASC"},
      {"word insert", "INSERT INTO ZYNSYS.DR_00042_I1W (word, group1) VALUES (:wrd, SOUNDEX(:wrd))"},
      {"new words",
       "SELECT UNIQUE(word_text) from ZYNSYS.DR_00042_I1T1 where word_text >= (select min(word_text) from "
       "ZYNSYS.DR_00042_I1T1) minus select word from ZYNSYS.DR_00042_I1W"},
      {"index table with freelists",
       "create table ZYNSYS.DR_00042_I1T3 (word_text varchar2(64) not null, first_doc number(38) not null, "
       "doclsize smallint, word_info long raw) freelists 2 "},
      {"SQE insert",
       "INSERT INTO DR$SQE (query_name, session_id, query_text, tstamp, pol_id) VALUES (UPPER(:qname), :sid, "
       ":qtext, SYSDATE, :cid)"},
      {"SQE lock", "SELECT hwmark FROM DR$SQE" + sqe_where + " FOR UPDATE"},
      {"SQE results",
       "INSERT INTO ZYNSYS.DR_00042_SQR (query_name, session_id, first_doc, query_result) SELECT query_name, "
       "session_id, :first_doc, :query_result FROM DR$SQE where pol_id =  :cid AND query_name = UPPER(:qname) AND "
       "session_id IN (:sid, 'SYSTEM')"},
      {"SQE mark", "UPDATE DR$SQE SET hwmark = :hwmark" + sqe_where},
      {"SQE check",
       "SELECT query_text FROM DR$SQE" + sqe_where +
           " AND (:outer IS NULL OR tstamp < (SELECT tstamp FROM DR$SQE WHERE POL_ID = :cid   AND query_name = "
           "UPPER(:outer)))"},
      {"like expansion", "SELECT DISTINCT word_text FROM " + T + " WHERE word_text LIKE :lkexpr"},
      {"optimizer scan",
       "SELECT word_text\n     , first_doc\n     , doclsize\n     , word_info\n  FROM " + T + "\n ORDER BY 1, 2"},
      {"optimizer range", "SELECT word_text\n     , first_doc\n     , doclsize\n     , word_info\n  FROM " + T +
                              "\n WHERE word_text between :lv and :hv\n ORDER BY 1, 2"},
      {"optimizer words", "SELECT word_text\n  FROM " + T + "\n" + having + " ORDER BY 1"},
      {"optimizer words, servers",
       "SELECT word_text\n  FROM " + T +
           "\n WHERE mod(ascii(word_text) * nvl(ascii(substr(word_text,2,1)),1), :p) = (:q - 1)\n" + having +
           " ORDER BY 1"},
      {"garbage 0", "SELECT word_text, first_doc, doclsize, word_info\n  FROM " + T +
                        " outer\n WHERE (first_doc BETWEEN :min_first_doc AND :max_first_doc\n       OR first_doc "
                        "=\n\t  " +
                        gc_sub + ")\n ORDER BY 1, 2"},
      {"garbage 1", "SELECT word_text, first_doc, doclsize, word_info\n  FROM " + T +
                        " outer\n WHERE first_doc <= :max_first_doc\n ORDER BY 1, 2"},
      {"garbage 2",
       "SELECT word_text, first_doc\n  FROM " + T + " outer\n WHERE first_doc <= :max_first_doc\n ORDER BY 1, 2 desc"},
      {"garbage 2 row",
       "SELECT doclsize, word_info\n  FROM " + T + "\n WHERE word_text = :thisterm\n   AND first_doc = :this_fdoc"},
      {"garbage restart 0",
       "SELECT word_text, first_doc, doclsize, word_info\n  FROM " + T +
           " outer\n WHERE (  ( word_text = :word_text and first_doc >= :prev_doc1 )\n       OR ( word_text > "
           ":word_text ) )\n   AND (  first_doc BETWEEN :min_first_doc AND :max_first_doc\n       OR first_doc "
           "=\n  \t  " +
           gc_sub + ")\n ORDER BY 1, 2"},
      {"garbage restart 1",
       "SELECT word_text, first_doc, doclsize, word_info\n  FROM " + T +
           "\n WHERE (  ( word_text = :word_text and first_doc >= :prev_doc1 )\n       OR ( word_text > "
           ":word_text ) )\n   AND first_doc <= :max_first_doc\n ORDER BY 1, 2"},
      {"garbage restart 2",
       "SELECT word_text, first_doc\n  FROM " + T +
           " outer\n WHERE (  ( word_text = :word_text and first_doc >= :prev_doc1 )\n       OR ( word_text > "
           ":word_text ) )\n   AND first_doc <= :max_first_doc\n ORDER BY 1, 2 desc"},
      {"row delete", "delete " + T + "\n where word_text = :word_text\n   and first_doc = :first_doc"},
      {"row update", "update " + T +
                         "\n   set first_doc = :first_doc,\n       doclsize  = :doclsize,\n       word_info = "
                         ":word_info\n where word_text = :word_text\n   and first_doc = :ofirst_doc"},
      {"id pool start", "insert into " + lst + "(ltype, contiguous, idcount, data)values ('F', 1, 4000000000, '1')"},
      {"id pool release", "  delete from " + lst + "   where        sid = userenv('SESSIONID')    and ltype = 'R'"},
      {"id pool done",
       "update " + lst + " set sid = null, ltype = 'D' where sid = userenv('SESSIONID') and ltype = 'R'"},
      {"id pool purge", "delete from " + lst + " where ltype = 'D'"},
      {"id pool list", "insert into " + lst +
                           "  ( sid, ltype, contiguous, idcount, data )\nvalues (0, 'D', 0, "
                           ":idcount, :listdata)"},
      {"id pool busy", "select 1 from dual where exists (select null from " + lst + " where ltype = 'R')"},
      {"id pool low", "select min(data) - 1 from " + lst + " where ltype in ('R', 'F')"},
      {"id pool lists", "select idcount, contiguous, data from " + lst +
                            " where ltype = 'D' order by to_number(substr(data,1,instr(data,',')-1))"},
      {"key map insert", "  insert into " + ktb + " (textkey, docid) values (:akeys, :adocs)"},
      {"key map docids",
       "     select docid from " + ktb + " where textkey in (      " + b40 + ")       order by textkey asc"},
      {"key map delete keys", "     delete from " + ktb + " where textkey in (      " + b40 + ")"},
      {"key map delete ids", "     delete from " + ktb + " where docid in (      " + b40 + ")"},
      {"key map delete range", "     delete from " + ktb + " where docid between :lowerid and :upperid"},
      {"reverse lookup 0",
       "select k.textkey,docid from " + ktb + " k  where docid in( " + binds(":b", 0, 39, ",", 2) +
           ") and not exists(  select * from " + lst +
           " r  where ltype='R' and docid between data and (data+idcount-1)) and k.textkey is not null order by docid"},
      {"reverse lookup 1",
       "select /*+ ALL_ROWS */ k.textkey,docid from " + ktb + " k ," + res + " v where (docid in ( " +
           binds(":b", 0, 38, ",", 2) + ") or docid>=:b39) and not exists(  select * from " + lst +
           " r  where ltype='R' and docid between data and (data+idcount-1)) and v.textkey=k.textkey order by docid"},
      {"defragment term",
       "SELECT first_doc, doclsize, word_info\n  FROM " + T + "\n WHERE word_text = :thisterm\nORDER BY 1"},
      {"defragment words",
       "SELECT word_text\n  FROM " + T + "\n WHERE word_text >= :word_text\n" + having + "ORDER BY 1"},
      {"defragment words, servers",
       "SELECT word_text\n  FROM " + T +
           "\n WHERE mod(ascii(word_text) * nvl(ascii(substr(word_text,2,1)),1), :p) = (:q - 1)\n   AND word_text >= "
           ":word_text\n" +
           having + "ORDER BY 1"},
      {"defragment scan", "SELECT word_text\n     , first_doc\n     , doclsize\n     , word_info\n  FROM " + T +
                              "\n WHERE word_text >= :word_text\n ORDER BY 1, 2"},
      {"defragment range",
       "SELECT word_text\n     , first_doc\n     , doclsize\n     , word_info\n  FROM " + T +
           "\n WHERE word_text between :lv and :hv\n   AND word_text >= :word_text\n ORDER BY 1, 2"},
      {"result truncate", "truncate table " + res},
      {"result delete", "delete from " + res + " where conid = :conid"},
      {"result delete cursor", "delete from " + res + " where conid = :conid and curid = :curid"},
      {"result insert", "insert into " + res + " (textkey, score) values (:textkey, :score)"},
      {"result insert conid", "insert into " + res + " (textkey, score, conid) values  (:textkey, :score, :conid)"},
      {"result insert curid",
       "insert into " + res + " (textkey, score, conid, curid) values  (:textkey, :score,:conid, :curid)"},
      {"result insert two keys",
       "insert into " + res +
           " (textkey, textkey2, score, conid, curid) values (:textkey, :textkey2, :score,:conid, "
           ":curid)"},
      {"document insert", "INSERT INTO ZYNSYS.DOCRES (id, document) VALUES (:id, :document)"},
      {"document describe", "SELECT document FROM ZYNSYS.DOCRES"},
      {"highlight insert",
       "INSERT INTO ZYNSYS.HIGHLIGHT (id, offset,   length, strength) VALUES(:id, :offset, :length, :strength)"},
      {"term reader", "SELECT word_info FROM " + T + " WHERE word_text = :word ORDER BY first_doc"},
      {"SQE reader",
       "SELECT query_result FROM ZYNSYS.DR_00042_SQR WHERE query_name = UPPER(:qname) and session_id "
       "IN ('SYSTEM', :sid) ORDER BY first_doc"},
      {"prefix reader",
       "SELECT word_text, first_doc FROM " + T + " WHERE word_text LIKE :word || '%' ORDER BY first_doc"},
      {"equivalence reader", "SELECT word_text,first_doc FROM " + T + " WHERE word_text IN (" + binds(":", 0, 15, ",") +
                                 ") OR word_text IN (" + binds(":", 16, 31, ",") + ") ORDER BY first_doc"},
      {"registry bind",
       "INSERT INTO DR$BIND (bin_username, bin_session, bin_queryid, bin_bind, bin_pos ) VALUES "
       "(:1, :2, :3, :4, :5)"},
      {"registry contains",
       "INSERT INTO DR$CONTAINS (con_username, con_session, con_queryid, con_policy, con_contid, con_bind, con_pos, "
       "con_text, con_restab, con_dblink) VALUES (:1, :2, :3, :4, :5, :6, :7, :8, :9, :10)"},
      {"registry tables",
       "SELECT DISTINCT con_restab FROM DR$CONTAINS WHERE con_username = 'SCOTT' AND "
       "con_session = 7 AND con_queryid = 3 "},
      {"registry clean contains", "DELETE FROM DR$CONTAINS WHERE con_username = 'SCOTT' AND con_session = 7 "},
      {"registry clean binds", "DELETE FROM DR$BIND WHERE bin_username = 'SCOTT' "},
      {"rewrite, sharing 0",
       "SELECT title FROM ((SELECT  docs.*, R0.SCORE SCORE0 FROM docs, R0 WHERE  docs.ID = R0.TEXTKEY) UNION ALL "
       "(SELECT  docs.*, 0 FROM docs WHERE NOT EXISTS (SELECT NULL FROM R0 WHERE  docs.ID = R0.TEXTKEY))) docs "
       "WHERE SCORE0 > 0"},
      {"rewrite, sharing 1 with ROWID and HANDLE",
       "SELECT title, ':ZYNSYS.docs:text:ID:'||TO_CHAR(docs.ID) FROM ((SELECT docs.ROWID DR$ROWID, docs.*, "
       "R.SCORE0 SCORE0 FROM docs, (SELECT TEXTKEY , SUM(DECODE(CONID,0,SCORE,0)) SCORE0 FROM R0 GROUP BY "
       "TEXTKEY) R WHERE docs.ID = R.TEXTKEY) UNION ALL (SELECT docs.ROWID DR$ROWID, docs.*, 0 FROM docs WHERE "
       "NOT EXISTS (SELECT NULL FROM R0 WHERE docs.ID = R0.TEXTKEY))) docs WHERE SCORE0 > 0"},
      {"structured view query",
       "SELECT replace(replace(k1,'\\','\\\\'),',','\\,') || ',' || replace(replace(k2,'\\','\\\\'),',','\\,') "
       "FROM ZYNSYS.DOCS2 WHERE k1 = 'ZYNSYS'"},
      {"settings",
       "select settings                                 from   zyn_settings                         "
       "        where  settings_label = :settings_label"},
      {"concepts",
       "select translate(a.udac_term,' ,','_@'),                                          b.udac_cat_text      "
       "                             from   zyn_uda_concepts a, zyn_uda_cat_id b                                 "
       "  where  a.udac_cat_id = b.udac_cat_id"},
      {"lexicon",
       "select translate(udal_term, ' ,', '_@'),                                           "
       "udal_topicalizer                                    from   zyn_uda_lex"},
      {"themes", "insert into ZYNSYS.THEMES (cid,pk1,pk2,theme,weight) values (:cid,:pk1,:pk2,:theme,:weight)"},
      {"catalogs", "insert into ZYNSYS.THEMES (cid,pk1,catalog,weight) values (:cid,:pk1,:catalog,:weight)"},
      {"gists", "insert into ZYNSYS.THEMES (cid,pk1,pov,gist) values (:cid,:pk1,translate(:theme,'_',' '),:gist)"},
      {"senses",
       "SELECT   Concept_Sense,           Concept_Weight,  Usage  FROM     AT$LN_sense  WHERE    "
       "Lexicon_word = :wpt  ORDER BY Concept_Weight DESC"},
  };
}

// Adds nothing to DialectTest. It gives the corpus its own test name while using the fixture's
// schema and its zyn_ connection.
class CorpusTest : public DialectTest {};

// A single test walks the entire corpus, so the DDL rows see the objects that earlier rows made in
// the same session.
TEST_F(CorpusTest, EveryStatementTranslatesAndPrepares) {
  // The corpus is built once for the loop. Rows are taken in table order, which the
  // create-before-use and drop-after-use ordering depends on.
  for (const Case& c : corpus()) {
    // Each statement gets a new Cursor, scoped to one pass of the loop, so no row is parsed on a
    // cursor that an earlier row used.
    support::Cursor cur(&zyn_);
    // This is an ASSERT because, once a cursor cannot be opened, no later row could be parsed. The
    // whole test stops instead of reporting every row as failed.
    ASSERT_EQ(cur.code(), 0);
    // c.sql outlives this call because the Case it belongs to stays alive for the whole pass. A
    // DDL row has already done its work on the schema by the time this returns.
    int rc = VPARSE(cur.get(), c.sql.c_str(), -1, 0, 2);
    // Starts empty, so msg holds nothing unless the parse failed and the message text below was
    // filled in.
    char msg[600] = "";
    // The message is fetched only on failure. The code is narrowed to the 16-bit type the call
    // takes, which fits codes such as 942 or 2289 seen in the DDL tests.
    if (rc != 0) vcimsgtext(&zyn_, static_cast<int16_t>(rc), msg, sizeof msg);
    // This is an EXPECT, so one failing row does not hide the rest. The report gives the label,
    // the message and the full SQL text. A failed DDL row may still make later rows that use its
    // object fail as well.
    EXPECT_EQ(rc, 0) << c.where << ": " << msg << "\n  in: " << c.sql;
  }
}

}  // namespace
}  // namespace dbtest
