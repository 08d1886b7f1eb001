// The dispatcher package DISPATCHER as native routines of the embedded
// database: messages from clients to server processes and the servers'
// replies.
//
// Tables (data/sql/server.sql), owned by ZYNSYS:
//
//   DR$DISPATCH_MSG    (msg_id, msg_server, msg_address, msg_user, msg_command,
//                       msg_arg1 .. msg_arg10, msg_state, msg_taken_by, msg_time)
//   DR$DISPATCH_REPLY  (rep_seq, rep_id, rep_address, rep_command,
//                       rep_arg1 .. rep_arg10, rep_time)
//
// A client places a message with SEND, naming a server (or NULL for any
// registered server).  The layer fills in the message's user and return
// address from the sending session: "<user>:<audit session id>".  A server
// (a session registered through DRASERM) takes the oldest message for it
// with GET_OOB and answers with REPLY, once or in several pieces; the
// client reads the replies of its request in order with GET_REPLY.
//
// Routines:
//   SEND(server, command, arg1 .. arg10) -> request id
//                        arguments after the command may be left out
//   GET_OOB(id, return_address, user, command, arg1) -> 0 a message was
//                        taken and its fields returned; 1 nothing waits
//   GET_ARGS(id, arg2 .. arg10)
//                        the further arguments of request id, which this
//                        server must have taken (GET_OOB gives argument 1
//                        only); those left out of the call are not asked for
//   REPLY(address, id, command, arg1 .. arg10)
//                        appends a reply to request id, which this server
//                        must have taken
//   GET_REPLY(id, command, arg1 .. arg10) -> 0 the next reply of request id
//                        was returned (and removed); 1 none waits.  Only the
//                        user who sent the request reads its replies; the
//                        arguments after the command may be left out.
//
// Messages are delivered at once, as over a pipe: SEND, a GET_OOB that took
// a message, REPLY and a GET_REPLY that returned one commit.  GET_OOB,
// GET_ARGS and REPLY from a session that is not a registered server,
// GET_ARGS and REPLY of a request this server did not take, and GET_REPLY
// of another user's request raise the option's error.  The routines run with the rights of ZYNSYS.
#pragma once

namespace vdb {

class NativeRegistry;

// Registers DISPATCHER.SEND, GET_OOB, GET_ARGS, REPLY and GET_REPLY in registry.
void native_register_dispatcher(NativeRegistry& registry);

}  // namespace vdb
