-- The pool of result tables of package dr_rtm (native code:
-- src/platform/db/native/native_dr_rtm.cc, run with the rights of ZYNSYS, so
-- callers are granted nothing on this table).  Same format as
-- bootstrap.sql.
--
-- DR$RESULT_TABLE  one row per result table the package made: its owner
--                  (the user who allocated it; the table lives in that
--                  user's schema), name, type ('RESULT'), key column
--                  count, the audit session id of the session it belongs
--                  to, and its state ('A' allocated, 'F' handed back, free
--                  for the same session and key column count, 'D' claimed
--                  by the session's recovery, to be dropped).

-- @user ZYNSYS
create table DR$RESULT_TABLE (rtb_owner varchar2(30) not null, rtb_name varchar2(30) not null,
  rtb_type varchar2(30) not null, rtb_keys number(38) not null, rtb_audsid number(38) not null,
  rtb_state varchar2(1) not null);
create unique index DR$RESULT_TABLE_NAME on DR$RESULT_TABLE (rtb_owner, rtb_name);
