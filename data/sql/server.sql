-- Tables of the option's server side: the registry of live server sessions
-- (package draserm), the dispatcher's messages and replies (package
-- dispatcher) and the service queue (packages svcq and srcq).  The packages
-- are native code (src/platform/db/native/native_draserm.cc, native_dispatcher.cc,
-- native_svcq.cc) and run with the rights of ZYNSYS, so callers are granted
-- no change to these tables.  Same format as bootstrap.sql.
--
-- DR$SERVER           one row per registered server session; the layer fills
--                     the name, the address, the audit session id and the user
--                     from the registering session.
-- DR$DISPATCH_MSG     messages to servers: msg_server names the server (NULL:
--                     any), msg_user and msg_address are filled by the layer
--                     from the sending session; msg_state 'Q' queued, 'T' taken
--                     by server msg_taken_by.
-- DR$DISPATCH_REPLY   replies of the servers, by request id, in order.
-- DR$SVC_REQUEST      service requests: svc_user queued it (filled by the
--                     layer), svc_audsid is the server session whose batch
--                     holds it (NULL while it waits).

-- @user ZYNSYS
create table DR$SERVER (ser_name varchar2(30) not null primary key, ser_address varchar2(30),
  ser_audsid number(38) not null, ser_user varchar2(30) not null, ser_status varchar2(10),
  ser_person_mask varchar2(31), ser_idle_time number(38), ser_start_time date);
create unique index DR$SERVER_AUDSID on DR$SERVER (ser_audsid);
create table DR$DISPATCH_MSG (msg_id number(38) not null primary key, msg_server varchar2(30),
  msg_address varchar2(2000), msg_user varchar2(30) not null, msg_command number(38),
  msg_arg1 varchar2(2000), msg_arg2 varchar2(2000), msg_arg3 varchar2(2000), msg_arg4 varchar2(2000),
  msg_arg5 varchar2(2000), msg_arg6 varchar2(2000), msg_arg7 varchar2(2000), msg_arg8 varchar2(2000),
  msg_arg9 varchar2(2000), msg_arg10 varchar2(2000),
  msg_state varchar2(1) not null, msg_taken_by varchar2(30), msg_time date);
create index DR$DISPATCH_MSG_STATE on DR$DISPATCH_MSG (msg_state, msg_id);
create table DR$DISPATCH_REPLY (rep_seq number(38) not null primary key, rep_id number(38) not null,
  rep_address varchar2(2000), rep_command number(38),
  rep_arg1 varchar2(2000), rep_arg2 varchar2(2000), rep_arg3 varchar2(2000), rep_arg4 varchar2(2000),
  rep_arg5 varchar2(2000), rep_arg6 varchar2(2000), rep_arg7 varchar2(2000), rep_arg8 varchar2(2000),
  rep_arg9 varchar2(2000), rep_arg10 varchar2(2000),
  rep_time date);
create index DR$DISPATCH_REPLY_ID on DR$DISPATCH_REPLY (rep_id, rep_seq);
create table DR$SVC_REQUEST (svc_no number(38) not null primary key, svc_type number(38) not null,
  svc_priority number(38), svc_status varchar2(1),
  svc_par1 varchar2(2000), svc_par2 varchar2(2000), svc_par3 varchar2(2000), svc_par4 varchar2(2000),
  svc_par5 varchar2(2000), svc_par6 varchar2(2000), svc_par7 varchar2(2000), svc_par8 varchar2(2000),
  svc_par9 varchar2(2000), svc_par10 varchar2(2000),
  svc_errors varchar2(2000), svc_user varchar2(30) not null, svc_audsid number(38), svc_time date);
-- A user reads the registry's rows of its own servers, an administrator
-- every row (the database layer limits the rows: src/platform/db/README.md,
-- "Rows of shared tables").
grant select on DR$SERVER to public;
-- Server processes write the index log under the user they run as; a user
-- reaches, and writes, only the rows of its own policies (the same limits,
-- and the log's checks made with the database).
grant insert, update on DR$TEXT_INDEX_LOG to public;
-- The owner of a policy moves its index to the other table (a two-table
-- optimization sets the policy's suffix): the same limits, its own rows.
grant insert, update on dr$text_index to public;
-- A policy's owner uses the shared stored queries of its policies, which
-- moves their marks: the same limits, and only the mark (the rest of a
-- shared stored query is an administrator's).
grant update on DR$SQE to public;
commit;

-- @user SYS
create public synonym DR$SERVER for ZYNSYS.DR$SERVER;
commit;
