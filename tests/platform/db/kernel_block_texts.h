// The long procedural blocks the kernel sends, as the kernel formats them,
// with the names it formats in as parameters.  The tests of the block
// recogniser, of the block executor and of the blocks run end to end take
// their input texts from here, so that each text is written once and all
// of them test the same bytes.
#pragma once

#include <string>

namespace dbtest {

// The document id reservation, with the id list table at its three places.
inline std::string reserve_block(const std::string& t1, const std::string& t2, const std::string& t3) {
  return "declare   Cursor lock_free_c is      select idcount, contiguous, data from " + t1 +
         "      where        ltype = 'F' and contiguous = 1 order by idcount asc for update; begin   for free_rec in "
         "lock_free_c loop     if free_rec.idcount > :size_required then        insert into " +
         t2 +
         "        (sid, ltype, contiguous, idcount, data) values        (userenv('SESSIONID'), 'R', "
         "free_rec.contiguous, :size_required,          free_rec.data );        update " +
         t3 +
         " set          ltype = 'F',          idcount = (free_rec.idcount - :size_required),          data = "
         "free_rec.data + :size_required        where current of lock_free_c;        :actual := :size_required;  "
         "      :allocated_list := free_rec.data;     else        raise_application_error(-20001, 'run out of doc "
         "id');     end if;     :contiguous_list := free_rec.contiguous;     exit;   end loop;   commit; end;";
}

// The document id reservation on id list table `table`.
inline std::string reserve_block(const std::string& table) { return reserve_block(table, table, table); }

// The callback insert: the callback procedure of `user` copies the key
// columns `keys1` of the result table from the columns `keys2` of the source.
inline std::string callback_block(const std::string& user, const std::string& keys1, const std::string& keys2) {
  return "DECLARE cid varchar2(30); x varchar2(1);BEGIN cid := :id; " + user +
         ".DR$CALLBACK('INSERT INTO '||:res|| '(" + keys1 + ",SCORE,CONID) SELECT " + keys2 +
         ",SCORE,:a1 FROM '||:src, cid,30,x,0,x,0,x,0,x,0,x,0,x,0,x,0,x,0,x,0);END;";
}

// The release of the result tables that `condition` (a WHERE clause with
// its trailing blank, or nothing) selects.
inline std::string release_block(const std::string& condition) {
  return "DECLARE    CURSOR get_rtname IS SELECT DISTINCT con_restab FROM DR$CONTAINS " + condition +
         "; BEGIN    FOR C IN get_rtname LOOP       dr_rtm.deallocate(C.con_restab);    END LOOP; EXCEPTION   when "
         "dr_def.kestrel_error then drue.raise; END;";
}

// The drop of a stored query expression whose results are in `table`, the
// name column of that table named `name_column`.
inline std::string drop_query_block(const std::string& table, const std::string& name_column = "query_name") {
  return "DECLARE SESSID VARCHAR2(32);BEGIN SELECT SESSION_ID INTO SESSID FROM DR$SQE WHERE POL_ID = :cid   AND "
         "query_name = UPPER(:qname) AND session_id IN (:sid, 'SYSTEM'); IF SESSID = 'SYSTEM' AND :p = 0 THEN  "
         "RAISE_APPLICATION_ERROR(-20000, ''); END IF; DELETE FROM DR$SQE WHERE POL_ID = :cid   AND query_name = "
         "UPPER(:qname) AND session_id IN (:sid, 'SYSTEM'); DELETE FROM " +
         table + " WHERE " + name_column + " = UPPER(:qname) AND session_id IN (:sid, 'SYSTEM');END;";
}

// The clearing of a stored query expression's results in `table`.
inline std::string clear_query_block(const std::string& table) {
  return "BEGIN DELETE FROM " + table +
         " WHERE query_name = UPPER(:qname) AND session_id IN (:sid, 'SYSTEM'); UPDATE DR$SQE SET hwmark = 0 WHERE "
         "POL_ID = :cid   AND query_name = UPPER(:qname) AND session_id  IN (:sid, 'SYSTEM');END;";
}

// The purge of the stored query expressions of this session and of dead
// ones, results in `table`.
inline std::string purge_queries_block(const std::string& table) {
  return "BEGIN DELETE FROM " + table +
         " s WHERE s.session_id = :sid OR s.session_id <> 'SYSTEM' AND  NOT EXISTS(SELECT * FROM V$SESSION WHERE "
         "AUDSID = s.session_id); DELETE FROM DR$SQE s WHERE s.POL_ID = :cid    AND s.session_id = :sid OR "
         "s.session_id <> 'SYSTEM' AND  NOT EXISTS(SELECT * FROM V$SESSION WHERE AUDSID = s.session_id);END;";
}

// The install of the callback procedure for the user :usrnam.
inline const std::string kInstallCallbackBlock =
    "DECLARE n number;BEGIN select count(*) into n from dba_objects where owner = :usrnam and object_name = "
    "'DR$CALLBACK' and       object_type = 'PROCEDURE'; if n = 0 then DR_UTL.INSTALL_CALLBACK(:usrnam); end "
    "if;END;";

// The look-up of the user a database link connects as.
inline const std::string kLinkUserBlock =
    "DECLARE fullspec varchar2(128);BEGIN fullspec := upper(:dblink); if instr(fullspec,'.') = 0 then  select "
    "fullspec||'.'||value into fullspec from v$parameter  where name = 'db_domain'; end if; for r in  (select "
    "username from dba_db_links   where db_link = fullspec and owner in (:usrnam, 'PUBLIC')   order by "
    "decode(owner,'PUBLIC',0,1)) loop  if r.username is not null then :usrnam := r.username; end if;  exit; "
    "end loop;END;";

// The resolution of a policy behind the database link REMOTE.WORLD, through
// the callback procedure of `user`.
inline std::string remote_policy_block(const std::string& user) {
  return "DECLARE dblink varchar2(128);polidstr varchar2(32);dummy varchar2(1);BEGIN dblink := ''; " + user +
         ".DR$CALLBACK( 'begin zynsys.dr_rewrite.resolve_policy@REMOTE.WORLD(:a1,:a2,:a3,:a4,:a5, :a6,:a7,:a8); "
         "end;', :usrnam,32,:schnam,32,:tabnam,32,:colnam,32,dblink,128, polidstr,32,:polnam,32,:poltxk,256,"
         "dummy,0,dummy,0); :pol_id := TO_NUMBER(polidstr); if dblink is not null then "
         "raise_application_error(-20000,''); end if;END;";
}

}  // namespace dbtest
