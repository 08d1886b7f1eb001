// The native routine registry and the block executor (see native_registry.h).
//
// The executor (BlockRunner) keeps a block's variables while it runs: the
// binds, read from the host once before the first statement, and the
// DECLAREd locals.  Statements change only these copies; the assigned binds
// go back to the host when the block completes, so a block that fails
// leaves the host's values as they were, as a failed block does on a server.
#include "platform/db/native/native_registry.h"

#include <algorithm>
#include <utility>

#include "platform/db/call/ascii.h"
#include "platform/db/call/errors.h"
#include "platform/db/call/numbers_dates.h"
#include "platform/db/native/native_drue.h"

namespace vdb {
namespace {

constexpr int kValueError = 6502;     // conversion failure inside a block
constexpr int kArrayOverflow = 6513;  // more elements than an array bind holds
constexpr int kOptionError = 20000;   // code of the option's exception once raised

Value null_value() { return Value{}; }

// A text as the dialect stores it: the empty text is NULL.
Value dialect_text(std::string s) {
  Value v;
  if (!s.empty()) {
    v.kind = Value::kText;
    v.s = std::move(s);
  }
  return v;
}

// The value of a number literal.
Value number_value(const std::string& text) {
  Value v;
  ParsedNumber n;
  if (!parse_number(text, n)) return v;
  if (n.integral) {
    v.kind = Value::kInt;
    v.i = n.integer;
  } else {
    v.kind = Value::kReal;
    v.d = n.real;
  }
  return v;
}

// The dialect's NULL: no value, or a text of no bytes.
Value normalised(Value v) {
  if (v.kind == Value::kText && v.s.empty()) v.kind = Value::kNull;
  return v;
}

}  // namespace

// ---- option error stack --------------------------------------------------

void OptionErrorStack::push(std::string text) {
  if (!text.empty()) entries_.push_back(std::move(text));
}

std::string OptionErrorStack::text() const {
  std::string out;
  for (const std::string& e : entries_) {
    if (!out.empty()) out += '\n';
    out += e;
  }
  return out;
}

std::string OptionErrorStack::take() {
  std::string out = text();
  entries_.clear();
  return out;
}

// ---- native call ---------------------------------------------------------

std::size_t NativeCall::index_of(std::string_view param) const {
  std::string want = ascii_upper(param);
  for (std::size_t i = 0; i < args_.size(); ++i)
    if (args_[i].param == want) return i;
  return args_.size();
}

const NativeArg* NativeCall::find(std::string_view param) const {
  std::size_t i = index_of(param);
  return i < args_.size() ? &args_[i] : nullptr;
}

int NativeCall::set(std::size_t i, Value v) {
  NativeArg& a = args_.at(i);
  if (!a.writable || a.max_elements > 0)
    return fail(kBlockUnsupported, "argument " + std::to_string(i + 1) + " cannot be assigned");
  a.out = normalised(std::move(v));
  a.written = true;
  return 0;
}

int NativeCall::set_array(std::size_t i, std::vector<Value> elements) {
  NativeArg& a = args_.at(i);
  if (a.max_elements == 0)
    return fail(kBlockUnsupported, "argument " + std::to_string(i + 1) + " is not an array bind");
  if (elements.size() > a.max_elements)
    return fail(kArrayOverflow, "array bind " + a.bind + " holds " + std::to_string(a.max_elements) + " elements");
  for (Value& e : elements) e = normalised(std::move(e));
  a.elements = std::move(elements);
  a.written = true;
  return 0;
}

void NativeCall::set_result(Value v) {
  result_ = normalised(std::move(v));
  has_result_ = true;
}

int NativeCall::raise_option_error(std::string text) {
  errors_->push(std::move(text));
  code_ = kOptionError;
  detail_.clear();
  option_error_ = true;
  return code_;
}

int NativeCall::raise_application_error(int number, std::string text) {
  code_ = number;
  detail_ = std::move(text);
  option_error_ = false;
  return code_;
}

int NativeCall::fail(int code, std::string detail) {
  code_ = code;
  detail_ = std::move(detail);
  option_error_ = false;
  return code_;
}

// ---- registry ------------------------------------------------------------

NativeRegistry::NativeRegistry() { native_register_drue(*this); }

void NativeRegistry::add(std::string_view name, NativeRoutine routine, std::string_view owner) {
  if (!owner.empty()) {
    // Definer's rights: the owner is the session's definer for the call
    // only; the guard puts the caller's definer back on every return path.
    routine = [owner = ascii_upper(owner), inner = std::move(routine)](NativeCall& call, NativeSession& session) {
      struct Restore {
        NativeSession& session;  // the routine's session
        std::string previous;    // its definer before the call
        ~Restore() { session.set_definer(std::move(previous)); }
      } restore{session, session.definer()};
      session.set_definer(owner);
      return inner(call, session);
    };
  }
  routines_[ascii_upper(name)] = std::move(routine);
}

void NativeRegistry::add_constant(std::string_view name, Value value) {
  constants_[ascii_upper(name)] = std::move(value);
}

void NativeRegistry::add_template(BlockTemplate templ, NativeRoutine routine) {
  templates_[templ] = std::move(routine);
}

const NativeRoutine* NativeRegistry::find(std::string_view name) const {
  auto it = routines_.find(ascii_upper(name));
  return it == routines_.end() ? nullptr : &it->second;
}

const NativeRoutine* NativeRegistry::resolve(const std::vector<std::string>& name) const {
  std::string full;
  for (const std::string& part : name) full += (full.empty() ? "" : ".") + part;
  if (const NativeRoutine* r = find(full)) return r;
  if (name.size() == 3) return find(name[1] + "." + name[2]);
  return nullptr;
}

const Value* NativeRegistry::constant(std::string_view name) const {
  auto it = constants_.find(ascii_upper(name));
  return it == constants_.end() ? nullptr : &it->second;
}

const NativeRoutine* NativeRegistry::find_template(BlockTemplate templ) const {
  auto it = templates_.find(templ);
  return it == templates_.end() ? nullptr : &it->second;
}

NativeRegistry& native_registry() {
  static NativeRegistry registry;
  return registry;
}

// ---- executor ------------------------------------------------------------

// Runs one block: its variables, its error stack, its outcome.
class BlockRunner {
 public:
  BlockRunner(const BlockPlan& plan, const NativeRegistry& registry, NativeSession& session, BlockBinds& binds)
      : plan_(plan), registry_(registry), session_(session), binds_(binds) {}

  int run(std::string* detail) {
    int rc = run_inner();
    if (detail != nullptr) *detail = detail_;
    return rc;
  }

 private:
  // One bind as the block sees it.
  struct BindVar {
    Value value;                  // current scalar value
    uint32_t capacity = 0;        // array bind: maximum element count; 0 scalar
    std::vector<Value> elements;  // array bind: elements assigned
    bool assigned = false;        // a statement assigned it: write back at the end
  };

  int fail(int code, std::string detail) {
    detail_ = std::move(detail);
    return code;
  }

  int run_inner() {
    // Nothing runs unless every routine and constant is known.
    std::vector<const NativeRoutine*> routines(plan_.steps.size(), nullptr);
    const NativeRoutine* templ = nullptr;
    if (plan_.templ != BlockTemplate::kNone) {
      templ = registry_.find_template(plan_.templ);
      if (templ == nullptr)
        return fail(kBlockUnsupported, std::string("no routine carries out ") + block_template_name(plan_.templ));
    }
    for (std::size_t k = 0; k < plan_.steps.size(); ++k) {
      const BlockStep& s = plan_.steps[k];
      if (s.kind == StepKind::kCall) {
        routines[k] = registry_.resolve(s.name);
        if (routines[k] == nullptr)
          return fail(kBlockUnsupported, "identifier " + s.routine_name() + " must be declared");
      }
      std::vector<const BlockArg*> values{&s.value};
      for (const BlockArg& a : s.args) values.push_back(&a);
      for (const BlockArg* a : values)
        if (a->kind == ArgKind::kConstant && registry_.constant(a->text) == nullptr)
          return fail(kBlockUnsupported, "identifier " + a->text + " must be declared");
    }
    for (const std::string& name : plan_.binds) {
      BindVar var;
      BackendError err;
      var.capacity = binds_.array_capacity(name);
      if (var.capacity == 0) {
        int rc = binds_.read(name, &var.value, &err);
        if (rc != 0) return fail(rc, rc == kNotAllBound ? ":" + name : err.detail);
        var.value = normalised(std::move(var.value));
      }
      vars_[name] = std::move(var);
    }
    for (const BlockLocal& l : plan_.locals) locals_[l.name] = null_value();

    // The block is one statement: an error that leaves it takes back all
    // that its calls changed.
    BackendError err;
    if (int rc = session_.statement_begin(&err); rc != 0) return fail(rc, err.detail);
    int rc = 0;
    if (templ != nullptr) {
      rc = run_template(*templ);
    } else {
      for (std::size_t k = 0; k < plan_.steps.size() && rc == 0; ++k) rc = run_step(plan_.steps[k], routines[k]);
    }
    if (rc != 0) rc = handle_error();
    if (rc != 0) {
      session_.statement_end(true, &err);
      return rc;
    }
    if (int end = session_.statement_end(false, &err); end != 0) return fail(end, err.detail);
    return write_back();
  }

  // Runs one native call as a statement of its own: when it fails, the
  // changes it made go before the exception clause sees the error.
  int call_routine(const NativeRoutine& routine, NativeCall& call, const std::string& where) {
    BackendError err;
    if (int rc = session_.statement_begin(&err); rc != 0) return record(rc, err.detail);
    const int rc = routine(call, session_);
    const bool failed = rc != 0 || call.code_ != 0;
    const int end = session_.statement_end(failed, &err);
    if (failed) return record_call(call, rc, where);
    if (end != 0) return record(end, err.detail);
    return 0;
  }

  // The value of an argument or assigned value, as the block holds it now.
  Value value_of(const BlockArg& a) const {
    switch (a.kind) {
      case ArgKind::kBind: return vars_.at(a.text).value;
      case ArgKind::kLocal: return locals_.at(a.text);
      case ArgKind::kString: return dialect_text(a.text);
      case ArgKind::kNumber: return number_value(a.text);
      case ArgKind::kConstant: return *registry_.constant(a.text);
      case ArgKind::kBoolean: {
        Value v;
        v.kind = Value::kInt;
        v.i = a.text == "TRUE" ? 1 : 0;
        return v;
      }
      case ArgKind::kNull: break;
    }
    return null_value();
  }

  void assign_bind(const std::string& name, Value v) {
    BindVar& var = vars_.at(name);
    var.value = normalised(std::move(v));
    var.assigned = true;
  }

  int run_step(const BlockStep& s, const NativeRoutine* routine) {
    switch (s.kind) {
      case StepKind::kAssignLocal: locals_[s.local] = value_of(s.value); return 0;
      case StepKind::kAssignBind:
        if (vars_.at(s.out_bind).capacity > 0) return record(kBlockUnsupported, ":" + s.out_bind + " is an array bind");
        assign_bind(s.out_bind, value_of(s.value));
        return 0;
      case StepKind::kBindToNumber: {
        Value v = value_of(s.value);
        if (v.kind == Value::kText || v.kind == Value::kBlob) {
          ParsedNumber n;
          if (!parse_number(v.s, n)) return record(kValueError, "TO_NUMBER of " + s.value.text);
          v = number_value(v.s);
        }
        assign_bind(s.out_bind, std::move(v));
        return 0;
      }
      case StepKind::kCall: break;
    }
    NativeCall call;
    call.errors_ = &stack_;
    call.wants_result_ = !s.out_bind.empty();
    for (const BlockArg& a : s.args) {
      NativeArg na;
      na.param = a.param;
      na.kind = a.kind;
      if (a.kind == ArgKind::kBind) {
        na.bind = a.text;
        na.max_elements = vars_.at(a.text).capacity;
        na.room = binds_.scalar_room(a.text);
      }
      na.writable = a.kind == ArgKind::kBind || a.kind == ArgKind::kLocal;
      na.in = value_of(a);
      call.args_.push_back(std::move(na));
    }
    if (int rc = call_routine(*routine, call, s.routine_name()); rc != 0) return rc;
    for (std::size_t i = 0; i < call.args_.size(); ++i) {
      NativeArg& na = call.args_[i];
      if (!na.written) continue;
      const BlockArg& a = s.args[i];
      if (a.kind == ArgKind::kLocal) {
        locals_[a.text] = std::move(na.out);
      } else if (na.max_elements > 0) {
        BindVar& var = vars_.at(a.text);
        var.elements = std::move(na.elements);
        var.assigned = true;
      } else {
        assign_bind(a.text, std::move(na.out));
      }
    }
    if (call.wants_result_) {
      if (vars_.at(s.out_bind).capacity > 0) return record(kBlockUnsupported, ":" + s.out_bind + " is an array bind");
      assign_bind(s.out_bind, call.has_result_ ? std::move(call.result_) : null_value());
    }
    return 0;
  }

  // A template routine sees every bind of the block as a named argument.
  int run_template(const NativeRoutine& routine) {
    NativeCall call;
    call.errors_ = &stack_;
    call.plan_ = &plan_;
    for (const std::string& name : plan_.binds) {
      NativeArg na;
      na.param = name;
      na.kind = ArgKind::kBind;
      na.bind = name;
      na.writable = true;
      na.max_elements = vars_.at(name).capacity;
      na.room = binds_.scalar_room(name);
      na.in = vars_.at(name).value;
      call.args_.push_back(std::move(na));
    }
    if (int rc = call_routine(routine, call, block_template_name(plan_.templ)); rc != 0) return rc;
    for (NativeArg& na : call.args_) {
      if (!na.written) continue;
      BindVar& var = vars_.at(na.bind);
      if (na.max_elements > 0) {
        var.elements = std::move(na.elements);
        var.assigned = true;
      } else {
        assign_bind(na.bind, std::move(na.out));
      }
    }
    return 0;
  }

  int record(int code, std::string detail) {
    code_ = code;
    detail_ = std::move(detail);
    option_error_ = false;
    return code;
  }

  int record_call(const NativeCall& call, int rc, const std::string& where) {
    if (call.code_ != 0) {
      code_ = call.code_;
      detail_ = call.detail_;
      option_error_ = call.option_error_;
    } else {
      code_ = rc;
      detail_ = where;
      option_error_ = false;
    }
    return code_;
  }

  // Applies the exception clause to the recorded error: answers the block's
  // code (0 when the clause handled it).
  int handle_error() {
    if (option_error_) {
      // The option's exception leaves the block as application error 20000
      // carrying the stack, unless the :err form catches it below.
      if (plan_.tail != ExceptionTail::kErrorText) {
        detail_ = stack_.take();
        return kOptionError;
      }
    } else if (plan_.tail != ExceptionTail::kErrorText) {
      return code_;
    } else {
      stack_.push(message_text(code_, detail_));  // drue.text_on_stack(sqlerrm)
    }
    assign_bind(plan_.error_bind, dialect_text(stack_.take()));
    detail_.clear();
    return 0;
  }

  // Writes the assigned binds back to the host.
  int write_back() {
    for (const std::string& name : plan_.binds) {
      const BindVar& var = vars_.at(name);
      if (!var.assigned) continue;
      BackendError err;
      int rc = var.capacity > 0 ? binds_.write_array(name, var.elements, &err) : binds_.write(name, var.value, &err);
      if (rc != 0) return fail(rc, err.detail.empty() ? ":" + name : err.detail);
    }
    detail_.clear();
    return 0;
  }

  const BlockPlan& plan_;                // the block
  const NativeRegistry& registry_;       // its routines
  NativeSession& session_;               // the database
  BlockBinds& binds_;                    // the host's binds
  std::map<std::string, BindVar> vars_;  // the binds as the block holds them
  std::map<std::string, Value> locals_;  // DECLAREd locals
  OptionErrorStack stack_;               // the option's error stack
  int code_ = 0;                         // recorded error
  std::string detail_;                   // its detail
  bool option_error_ = false;            // it is the option's exception
};

int run_block(const BlockPlan& plan, const NativeRegistry& registry, NativeSession& session, BlockBinds& binds,
              std::string* detail) {
  return BlockRunner(plan, registry, session, binds).run(detail);
}

}  // namespace vdb
