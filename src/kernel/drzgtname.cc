// The parsing routines of the SQL scanner: keyword and expectation checks,
// the token text with a one-byte length, names, dotted column names, table
// references with database links, and the frees of what they make.
//
// Names are kept as name nodes: one request-heap block holding the node
// {offset of the token in the text, length} followed by the text, so that a
// node is made and freed with one call.  The records that hold nodes
// (column names, table references) are stored at the caller's address as
// soon as they exist, before any part is read: when a later part raises,
// the caller's frame can still free what was made with drzgtfreecol or
// drzgtfreetab.
#include <cstring>
#include <new>

#include "kernel/drue.h"
#include "kernel/drum.h"
#include "kernel/drzgt.h"

namespace {

// Zero-filled request-heap memory for one record; raises 10900 when none.
template <class T>
T* alloc_record(KernelHandle* kh) {
  void* mem = drumalloc(kh, kh->heaps, kh->request_heap, 1, sizeof(T), DRUM_HERE);
  if (mem == nullptr) drzgtraise(kh, kDrgNoMemory);
  return new (mem) T{};
}

// Frees a node (when set) and clears the pointer.
void free_node(KernelHandle* kh, DrzgtNode** pp) {
  if (*pp != nullptr) drumfree(kh, kh->heaps, kh->request_heap, pp);
  *pp = nullptr;
}

}  // namespace

int drzgtkeyword(KernelHandle*, DrzgtScanner* s) {
  if (s->code != kDrzgtTokIdent || (s->flags & kDrzgtQuoted)) return s->code;
  // A first byte A to Z is a single-byte character in every character set.
  if (s->token[0] < 'A' || s->token[0] > 'Z') return s->code;
  const int code = drzgtlookup(drzgtnonreserved, kDrzgtNonReservedRows, drzgtnonreservedidx, s->token, s->length);
  if (code >= 0) s->code = static_cast<std::int16_t>(code);
  return s->code;
}

void drzgtexpect(KernelHandle* kh, DrzgtScanner* s, int code) {
  if (s->code == code) return;
  drzgtraise(kh, kDrgRaiseDb + drzgtexpectnum(code));
}

void drzgtskip(KernelHandle* kh, DrzgtScanner* s, int code) {
  drzgtexpect(kh, s, code);
  drzgtnext(kh, s);
}

void drzgttext(KernelHandle* kh, DrzgtScanner* s, char* dest, std::uint8_t* length) {
  // A hint is code 1 with the text "/" or "-", which no unquoted
  // identifier has (it begins with a letter).
  const bool hint =
      s->code == kDrzgtTokIdent && !(s->flags & kDrzgtQuoted) && (s->token[0] == '/' || s->token[0] == '-');
  const char* text = hint ? s->start.pos : s->token;
  if (s->length > kDrzgtMaxText) {
    drzgtraise(kh, kDrgRaiseDb + (s->code == kDrzgtTokString   ? kDrzgtDbStringLong
                                  : s->code == kDrzgtTokNumber ? kDrzgtDbNumberLong
                                                               : kDrzgtDbNameLong));
  }
  std::memcpy(dest, text, s->length);
  dest[s->length] = '\0';
  *length = static_cast<std::uint8_t>(s->length);
}

DrzgtNode* drzgtnode(KernelHandle* kh, const char* text, int length, std::uint32_t offset) {
  if (length <= 0) return nullptr;
  // Layout of the block: the node, then the text and its NUL.
  const std::size_t size = sizeof(DrzgtNode) + static_cast<std::size_t>(length) + 1;
  void* mem = drumalloc(kh, kh->heaps, kh->request_heap, 1, size, DRUM_HERE);
  if (mem == nullptr) drzgtraise(kh, kDrgNoMemory);
  auto* node = new (mem) DrzgtNode{};
  node->offset = offset;
  node->length = length;
  node->text = static_cast<char*>(mem) + sizeof(DrzgtNode);
  std::memcpy(node->text, text, static_cast<std::size_t>(length));
  node->text[length] = '\0';
  return node;
}

DrzgtNode* drzgtname(KernelHandle* kh, DrzgtScanner* s, int error) {
  if (s->code != kDrzgtTokIdent) drzgtraise(kh, error);
  DrzgtNode* node = drzgtnode(kh, s->token, s->length, drzgtoffset(s));
  drzgtnext(kh, s);
  return node;
}

void drzgtcopy(KernelHandle* kh, DrzgtScanner* s, char** copy, int* length, std::uint32_t* offset, int error) {
  if (s->code != kDrzgtTokIdent) drzgtraise(kh, error);
  auto* text = static_cast<char*>(drumalloc(kh, kh->heaps, kh->request_heap, 1, s->length + 1u, DRUM_HERE));
  if (text == nullptr) drzgtraise(kh, kDrgNoMemory);
  std::memcpy(text, s->token, s->length);
  text[s->length] = '\0';
  *copy = text;
  *length = s->length;
  if (offset != nullptr) *offset = drzgtoffset(s);
  drzgtnext(kh, s);
}

DrzgtNode* drzgtlink(KernelHandle* kh, DrzgtScanner* s, int error) {
  char name[kDrzgtMaxLink + 1];
  std::size_t len = 0;
  for (;;) {
    if (s->code != kDrzgtTokIdent) drzgtraise(kh, error);
    if (len + s->length > kDrzgtMaxLink) drzgtraise(kh, error);
    std::memcpy(name + len, s->token, s->length);
    len += s->length;
    drzgtnext(kh, s);
    if (s->code != kDrzgtTokPeriod) break;
    if (len + 1 > kDrzgtMaxLink) drzgtraise(kh, error);
    name[len++] = '.';
    drzgtnext(kh, s);
  }
  return drzgtnode(kh, name, static_cast<int>(len), drzgtoffset(s));
}

void drzgtcolumn(KernelHandle* kh, DrzgtScanner* s, DrzgtColumn** out, int qualified) {
  DrzgtColumn* col = alloc_record<DrzgtColumn>(kh);
  *out = col;
  const int error = kDrgRaiseDb + (qualified ? kDrzgtDbBadColumn : kDrzgtDbNoColumn);
  int parts = 0;
  for (;;) {
    // Shift the parts to the left: first <- middle, middle <- last.  The
    // first part is still empty here: a fourth part raises below.
    col->schema = col->table;
    col->table = col->column;
    col->column = nullptr;
    s->flags |= kDrzgtName;
    col->column = drzgtname(kh, s, error);
    ++parts;
    if (s->code != kDrzgtTokPeriod) return;
    if (!qualified && !(s->flags & kDrzgtDotted)) drzgtraise(kh, kDrgRaiseDb + kDrzgtDbNoDot);
    if (parts >= 3) drzgtraise(kh, kDrgRaiseDb + kDrzgtDbBadColumn);
    drzgtnext(kh, s);
  }
}

void drzgttable(KernelHandle* kh, DrzgtScanner* s, DrzgtTable** out, int error) {
  DrzgtTable* tab = alloc_record<DrzgtTable>(kh);
  *out = tab;
  if (s->code == kDrzgtTokColon) {
    drzgtnext(kh, s);
    s->flags |= kDrzgtName;
    tab->name = drzgtname(kh, s, error);
    tab->alias = tab->name;
    tab->kind = kDrzgtTabBind;
    return;
  }
  if (s->code == kDrzgtTokOpen) {
    tab->kind = kDrzgtTabSubquery;  // the "(" stays the current token
    return;
  }
  tab->kind = kDrzgtTabName;
  s->flags |= kDrzgtName;
  tab->name = drzgtname(kh, s, error);
  tab->alias = tab->name;
  if (s->code == kDrzgtTokPeriod) {
    drzgtnext(kh, s);
    tab->owner = tab->name;
    tab->name = nullptr;
    tab->alias = nullptr;
    tab->kind = kDrzgtTabOwner;
    s->flags |= kDrzgtName;
    tab->name = drzgtname(kh, s, error);
    tab->alias = tab->name;
  }
  if (s->code == kDrzgtTokAt) {
    s->flags |= kDrzgtLongName;
    drzgtnext(kh, s);
    if (s->code != kDrzgtTokBang) {
      s->flags |= kDrzgtName;
      tab->link = drzgtlink(kh, s, error);
    }
    while (s->code == kDrzgtTokBang) {
      ++tab->bangs;
      drzgtnext(kh, s);
    }
    if (tab->link == nullptr && tab->bangs > 0) tab->link = drzgtnode(kh, "!", 1, drzgtoffset(s));
    if (tab->link != nullptr) {
      tab->link_owner = tab->owner;
      tab->link_name = tab->name;
    }
  }
  if (s->code == kDrzgtTokIdent) {
    s->flags |= kDrzgtName;
    tab->alias = drzgtname(kh, s, error);
  }
}

int drzgtfreecol(KernelHandle* kh, DrzgtColumn** pp) {
  DrzgtColumn* col = *pp;
  if (col == nullptr) return 0;
  free_node(kh, &col->table);
  free_node(kh, &col->column);
  free_node(kh, &col->schema);
  drumfree(kh, kh->heaps, kh->request_heap, pp);
  *pp = nullptr;
  return 0;
}

int drzgtfreetab(KernelHandle* kh, DrzgtTable** pp) {
  DrzgtTable* tab = *pp;
  if (tab == nullptr) return 0;
  // link_owner and link_name are the owner and name nodes again.
  if (tab->alias != tab->name) free_node(kh, &tab->alias);
  free_node(kh, &tab->owner);
  free_node(kh, &tab->name);
  free_node(kh, &tab->link);
  drumfree(kh, kh->heaps, kh->request_heap, pp);
  *pp = nullptr;
  return 0;
}
