// Recogniser of the kernel's own procedural code (see block_templates.h).
//
// The templates are a table of fixed texts whose "%(n)s" placeholders become
// holes, compiled once into patterns.  A template is matched token by
// token, a hole trying each extent its shape allows (shortest first), and a
// hole that appears twice must hold the same names both times.  A
// placeholder inside a string literal (the callback's INSERT text) is
// matched inside the string's own tokens.
#include "platform/db/blocks/block_templates.h"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "platform/db/call/errors.h"

namespace vdb {
namespace {

bool same_token(const Token& a, const Token& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Token::kIdent:
    case Token::kQuoted:
    case Token::kBind: return a.upper == b.upper;
    case Token::kString: return string_value(a) == string_value(b);
    default: return a.text == b.text;
  }
}

// One element of a compiled template.
struct Pat {
  enum Kind { kTok, kHole, kString } kind = kTok;  // a token to match, a hole, a string with holes
  Token tok;                                       // kTok: the token
  int hole = 0;                                    // kHole: placeholder number
  HoleKind hole_kind = HoleKind::kName;            // kHole: the shape required
  std::vector<Pat> sub;                            // kString: the pattern of the string's content
};

// One hole's number and shape.
struct HoleDef {
  int number;     // placeholder number
  HoleKind kind;  // shape required
};

// One template of the kernel's procedural code.
struct TemplateDef {
  BlockTemplate id;            // what it does
  const char* text;            // the text as the kernel formats it, "%(n)s" for each hole
  std::vector<HoleDef> holes;  // shape of each placeholder
  int answer;                  // 0, or the code every match answers (2019 for database links)
};

const std::vector<TemplateDef>& template_defs() {
  using K = HoleKind;
  static const std::vector<TemplateDef> kDefs = {
      {BlockTemplate::kInstallCallback,
       "DECLARE n number;BEGIN select count(*) into n from dba_objects where owner = :usrnam and object_name = "
       "'DR$CALLBACK' and       object_type = 'PROCEDURE'; if n = 0 then DR_UTL.INSTALL_CALLBACK(:usrnam); end "
       "if;END;",
       {},
       0},
      {BlockTemplate::kCallbackInsert,
       "DECLARE cid varchar2(30); x varchar2(1);BEGIN cid := :id; %(1)s.DR$CALLBACK('INSERT INTO '||:res|| "
       "'(%(2)s,SCORE,CONID) SELECT %(2)s,SCORE,:a1 FROM '||:src, "
       "cid,30,x,0,x,0,x,0,x,0,x,0,x,0,x,0,x,0,x,0);END;",
       {{1, K::kName}, {2, K::kNameList}},
       0},
      {BlockTemplate::kDropStoredQuery,
       "DECLARE SESSID VARCHAR2(32);BEGIN SELECT SESSION_ID INTO SESSID FROM DR$SQE WHERE POL_ID = :cid   AND "
       "%(2)s = UPPER(:qname) AND %(3)s IN (:sid, 'SYSTEM'); IF SESSID = 'SYSTEM' AND :p = 0 THEN  "
       "RAISE_APPLICATION_ERROR(-20000, ''); END IF; DELETE FROM DR$SQE WHERE POL_ID = :cid   AND %(2)s = "
       "UPPER(:qname) AND %(3)s IN (:sid, 'SYSTEM'); DELETE FROM %(4)s WHERE %(5)s = UPPER(:qname) AND %(6)s IN "
       "(:sid, 'SYSTEM');END;",
       {{2, K::kName}, {3, K::kName}, {4, K::kQualifiedName}, {5, K::kName}, {6, K::kName}},
       0},
      {BlockTemplate::kClearStoredQuery,
       "BEGIN DELETE FROM %(1)s WHERE %(2)s = UPPER(:qname) AND %(3)s IN (:sid, 'SYSTEM'); UPDATE DR$SQE SET "
       "%(7)s = 0 WHERE POL_ID = :cid   AND %(5)s = UPPER(:qname) AND %(6)s  IN (:sid, 'SYSTEM');END;",
       {{1, K::kQualifiedName}, {2, K::kName}, {3, K::kName}, {5, K::kName}, {6, K::kName}, {7, K::kName}},
       0},
      {BlockTemplate::kPurgeStoredQueries,
       "BEGIN DELETE FROM %(1)s s WHERE s.%(2)s = :sid OR s.%(2)s <> 'SYSTEM' AND  NOT EXISTS(SELECT * FROM "
       "V$SESSION WHERE AUDSID = s.%(2)s); DELETE FROM DR$SQE s WHERE s.POL_ID = :cid    AND s.%(4)s = :sid OR "
       "s.%(4)s <> 'SYSTEM' AND  NOT EXISTS(SELECT * FROM V$SESSION WHERE AUDSID = s.%(4)s);END;",
       {{1, K::kQualifiedName}, {2, K::kName}, {4, K::kName}},
       0},
      // The three "%s" of the id reservation all name the id list table:
      // one hole, which must read the same each time.
      {BlockTemplate::kReserveDocIds,
       "declare   Cursor lock_free_c is      select idcount, contiguous, data from %(1)s      where        ltype = "
       "'F' and contiguous = 1 order by idcount asc for update; begin   for free_rec in lock_free_c loop     if "
       "free_rec.idcount > :size_required then        insert into %(1)s        (sid, ltype, contiguous, idcount, "
       "data) values        (userenv('SESSIONID'), 'R', free_rec.contiguous, :size_required,          "
       "free_rec.data );        update %(1)s set          ltype = 'F',          idcount = (free_rec.idcount - "
       ":size_required),          data = free_rec.data + :size_required        where current of lock_free_c;    "
       "    :actual := :size_required;        :allocated_list := free_rec.data;     else        "
       "raise_application_error(-20001, 'run out of doc id');     end if;     :contiguous_list := "
       "free_rec.contiguous;     exit;   end loop;   commit; end;",
       {{1, K::kQualifiedName}},
       0},
      // The kernel formats its fixed select and the condition as one text;
      // the select is part of the template, the condition is the hole.
      {BlockTemplate::kReleaseResultTables,
       "DECLARE    CURSOR get_rtname IS SELECT DISTINCT con_restab FROM DR$CONTAINS %(1)s; BEGIN    FOR C IN "
       "get_rtname LOOP       dr_rtm.deallocate(C.con_restab);    END LOOP; EXCEPTION   when "
       "dr_def.kestrel_error then drue.raise; END;",
       {{1, K::kConditions}},
       0},
      {BlockTemplate::kResolveLinkUser,
       "DECLARE fullspec varchar2(128);BEGIN fullspec := upper(:dblink); if instr(fullspec,'.') = 0 then  select "
       "fullspec||'.'||value into fullspec from v$parameter  where name = 'db_domain'; end if; for r in  (select "
       "username from dba_db_links   where db_link = fullspec and owner in (:usrnam, 'PUBLIC')   order by "
       "decode(owner,'PUBLIC',0,1)) loop  if r.username is not null then :usrnam := r.username; end if;  exit; "
       "end loop;END;",
       {},
       kRemoteDb},
      {BlockTemplate::kResolveRemotePolicy,
       "DECLARE dblink varchar2(128);polidstr varchar2(32);dummy varchar2(1);BEGIN dblink := ''; "
       "%(1)s.DR$CALLBACK( 'begin zynsys.dr_rewrite.resolve_policy@%(2)s(:a1,:a2,:a3,:a4,:a5, :a6,:a7,:a8); "
       "end;', :usrnam,32,:schnam,32,:tabnam,32,:colnam,32,dblink,128, polidstr,32,:polnam,32,:poltxk,256,"
       "dummy,0,dummy,0); :pol_id := TO_NUMBER(polidstr); if dblink is not null then "
       "raise_application_error(-20000,''); end if;END;",
       {{1, K::kName}, {2, K::kQualifiedName}},
       kRemoteDb},
      // The calls of a service request's user procedure: the name is a
      // hole, so it is checked as a name and resolved by the routine.
      {BlockTemplate::kUserCompletion, "BEGIN %(1)s(:svcno, :arg1, :arg2); END;", {{1, K::kQualifiedName}}, 0},
      {BlockTemplate::kUserError, "BEGIN %(1)s(:svcno, :arg1); END;", {{1, K::kQualifiedName}}, 0},
  };
  return kDefs;
}

// Compiled templates and exception tails; built once, read-only afterwards.
struct Compiled {
  std::deque<std::string> store;            // string contents the sub-patterns' tokens point into
  std::vector<std::vector<Pat>> templates;  // parallel to template_defs()
  std::vector<Pat> raise_tail;              // the drue.raise exception clause
  std::vector<Pat> error_tail;              // the :err exception clause
};

// Compiles text into a pattern; holes take their shape from defs.
std::vector<Pat> compile(std::string_view text, const std::vector<HoleDef>& defs, std::deque<std::string>& store) {
  std::vector<Token> toks;
  significant_tokens(text, &toks);  // the texts are ours and always lex
  std::vector<Pat> out;
  for (size_t i = 0; i < toks.size(); ++i) {
    const Token& t = toks[i];
    if (is_op(t, "%") && i + 4 < toks.size() && is_op(toks[i + 1], "(") && toks[i + 2].kind == Token::kNumber &&
        is_op(toks[i + 3], ")") && is_kw(toks[i + 4], "S")) {
      Pat p;
      p.kind = Pat::kHole;
      p.hole = std::stoi(std::string(toks[i + 2].text));
      for (const HoleDef& d : defs)
        if (d.number == p.hole) p.hole_kind = d.kind;
      out.push_back(std::move(p));
      i += 4;
    } else if (t.kind == Token::kString && string_value(t).find("%(") != std::string::npos) {
      store.push_back(string_value(t));
      Pat p;
      p.kind = Pat::kString;
      p.sub = compile(store.back(), defs, store);
      out.push_back(std::move(p));
    } else {
      Pat p;
      p.tok = t;
      out.push_back(std::move(p));
    }
  }
  return out;
}

const Compiled& compiled() {
  static Compiled* c = [] {
    auto* built = new Compiled;
    for (const TemplateDef& d : template_defs()) built->templates.push_back(compile(d.text, d.holes, built->store));
    built->raise_tail = compile("exception when dr_def.kestrel_error then drue.raise; end;", {}, built->store);
    built->error_tail = compile(
        "exception when dr_def.kestrel_error then :err := drue.get_stack; when others then "
        "drue.text_on_stack(sqlerrm); :err := drue.get_stack;end;",
        {}, built->store);
    return built;
  }();
  return *c;
}

// ---- holes ---------------------------------------------------------------

// Reads "WHERE name = literal [AND name = literal ...]" (or nothing).
bool read_conditions(const Token* t, size_t n, std::vector<BlockCondition>* out) {
  out->clear();
  if (n == 0) return true;
  if (!is_kw(t[0], "WHERE")) return false;
  size_t i = 1;
  for (;;) {
    if (i + 2 >= n) return false;  // name, '=', value at least
    if (!is_name(t[i]) || !is_op(t[i + 1], "=")) return false;
    BlockCondition c;
    c.column = name_of(t[i]);
    i += 2;
    if (i < n && t[i].kind == Token::kString) {
      c.value.kind = ArgKind::kString;
      c.value.text = string_value(t[i]);
      i += 1;
    } else if (i < n && t[i].kind == Token::kNumber) {
      c.value.kind = ArgKind::kNumber;
      c.value.text = std::string(t[i].text);
      i += 1;
    } else if (i + 1 < n && is_op(t[i], "-") && t[i + 1].kind == Token::kNumber) {
      c.value.kind = ArgKind::kNumber;
      c.value.text = "-" + std::string(t[i + 1].text);
      i += 2;
    } else {
      return false;
    }
    out->push_back(std::move(c));
    if (i == n) return true;
    if (!is_kw(t[i], "AND")) return false;
    ++i;
  }
}

// Tries to read a hole of shape kind from the n tokens at t.
bool read_hole(HoleKind kind, const Token* t, size_t n, BlockHole* h) {
  h->names.clear();
  h->conditions.clear();
  h->kind = kind;
  if (kind == HoleKind::kConditions) {
    if (!read_conditions(t, n, &h->conditions)) return false;
    h->text.clear();
    for (size_t i = 0; i < n; ++i) {
      if (i) h->text += ' ';
      h->text += t[i].text;
    }
  } else {
    // Names separated by '.' within one name, by ',' between names.
    if (n == 0 || n % 2 == 0) return false;
    QualifiedName name;
    for (size_t i = 0; i < n; ++i) {
      if (i % 2 == 0) {
        if (!is_name(t[i])) return false;
        name.parts.push_back(name_of(t[i]));
      } else if (is_op(t[i], ",") && kind == HoleKind::kNameList) {
        h->names.push_back(std::move(name));
        name = {};
      } else if (!is_op(t[i], ".") || kind == HoleKind::kName) {
        return false;
      }
      if (name.parts.size() > 3 || (kind == HoleKind::kNameList && name.parts.size() > 1)) return false;
    }
    h->names.push_back(std::move(name));
    h->text.clear();
    for (size_t i = 0; i < n; ++i) h->text += t[i].text;
  }
  h->identifier_shaped = true;
  return true;
}

// What a hole holds, for comparing two occurrences.
std::string hole_key(const BlockHole& h) {
  std::string key;
  for (const QualifiedName& q : h.names) key += q.joined() + ",";
  for (const BlockCondition& c : h.conditions) key += c.column + "=" + c.value.text + ",";
  return key;
}

using Holes = std::vector<BlockHole>;

bool match(const std::vector<Pat>& pat, size_t pi, const std::vector<Token>& toks, size_t ti, Holes& holes);

bool match_hole(const Pat& p, const std::vector<Pat>& pat, size_t pi, const std::vector<Token>& toks, size_t ti,
                Holes& holes) {
  const BlockHole* earlier = nullptr;
  for (const BlockHole& h : holes)
    if (h.number == p.hole) earlier = &h;
  // A hole never reaches past the end of a statement.
  size_t limit = ti;
  while (limit < toks.size() && !is_op(toks[limit], ";")) ++limit;
  for (size_t n = 0; ti + n <= limit; ++n) {
    BlockHole h;
    h.number = p.hole;
    if (!read_hole(p.hole_kind, toks.data() + ti, n, &h)) continue;
    if (earlier != nullptr && hole_key(*earlier) != hole_key(h)) continue;
    Holes trial = holes;
    if (earlier == nullptr) trial.push_back(std::move(h));
    if (match(pat, pi + 1, toks, ti + n, trial)) {
      holes = std::move(trial);
      return true;
    }
  }
  return false;
}

// Matches pat[pi..] against toks[ti..] completely; holes collects the holes.
bool match(const std::vector<Pat>& pat, size_t pi, const std::vector<Token>& toks, size_t ti, Holes& holes) {
  for (; pi < pat.size(); ++pi, ++ti) {
    const Pat& p = pat[pi];
    if (p.kind == Pat::kHole) return match_hole(p, pat, pi, toks, ti, holes);
    if (ti >= toks.size()) return false;
    if (p.kind == Pat::kString) {
      if (toks[ti].kind != Token::kString) return false;
      std::string content = string_value(toks[ti]);
      std::vector<Token> inner;
      if (!significant_tokens(content, &inner)) return false;
      Holes trial = holes;
      if (!match(p.sub, 0, inner, 0, trial)) return false;
      // The inner tokens point into content: the holes hold copies.
      if (!match(pat, pi + 1, toks, ti + 1, trial)) return false;
      holes = std::move(trial);
      return true;
    }
    if (!same_token(p.tok, toks[ti])) return false;
  }
  return ti == toks.size();
}

}  // namespace

bool match_template(const std::vector<Token>& toks, BlockPlan* plan, int* answer) {
  const Compiled& c = compiled();
  const std::vector<TemplateDef>& defs = template_defs();
  for (size_t k = 0; k < defs.size(); ++k) {
    Holes holes;
    if (!match(c.templates[k], 0, toks, 0, holes)) continue;
    std::sort(holes.begin(), holes.end(), [](const BlockHole& a, const BlockHole& b) { return a.number < b.number; });
    plan->templ = defs[k].id;
    plan->holes = std::move(holes);
    *answer = defs[k].answer;
    return true;
  }
  return false;
}

ExceptionTail match_exception_clause(const std::vector<Token>& toks) {
  Holes none;
  if (match(compiled().raise_tail, 0, toks, 0, none)) return ExceptionTail::kRaise;
  if (match(compiled().error_tail, 0, toks, 0, none)) return ExceptionTail::kErrorText;
  return ExceptionTail::kNone;
}

}  // namespace vdb
