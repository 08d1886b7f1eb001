// The component factory: the factory tables with their registration seam,
// drdobjget and the release of a policy's components (see drdobj.h).
//
// The factory tables are data: one row per (class, object number) that the
// system defines, each holding the row's create form and, once a subsystem
// registered it, its create function.  The shape of the tables (which rows
// exist, which form each class takes) is fixed here; only the functions
// come from outside.
#include "kernel/drdobj.h"

#include <mutex>
#include <variant>

#include "kernel/druca.h"

namespace {

// A row's create function, in its class's form; monostate while nobody
// registered one.
using DrdMaker =
    std::variant<std::monostate, DrdMakeDatastore, DrdMake, DrdMakeWordList, DrdMakeStopList, DrdMakeDefault>;

// Which alternative of DrdMaker a class takes.
enum class DrdForm { kNone, kDatastore, kPlain, kWordList, kStopList, kDefault };

// One class of the factory tables.
struct DrdClassTable {
  std::uint32_t cls;   // class number
  std::uint32_t rows;  // rows 0 .. rows-1 exist
  DrdForm form;        // create form of every row
};

// The classes that have a factory table.
constexpr DrdClassTable kDrdTables[] = {
    {kDrdClassDatastore, 5, DrdForm::kDatastore}, {kDrdClassFilter, 5, DrdForm::kPlain},
    {kDrdClassLexer, 6, DrdForm::kPlain},         {kDrdClassWordList, 2, DrdForm::kWordList},
    {kDrdClassStopList, 3, DrdForm::kStopList},   {kDrdClassEngine, 3, DrdForm::kPlain},
    {kDrdClassLoaderEngine, 2, DrdForm::kPlain},  {kDrdClassTranslator, 3, DrdForm::kPlain},
    {kDrdClassReader, 2, DrdForm::kPlain},        {kDrdClassDefault, 2, DrdForm::kDefault},
};

// Most rows of any class.
constexpr std::uint32_t kDrdMaxRows = 6;

// The factory tables of the process.
struct DrdFactory {
  std::mutex lock;                                    // guards rows
  DrdMaker rows[std::size(kDrdTables)][kDrdMaxRows];  // by table, then object number
};

DrdFactory& factory() {
  static DrdFactory f;
  static std::once_flag defaults;
  std::call_once(defaults, [] {
    // The default object is the kernel's own member of class 15.
    for (std::uint32_t row = 0; row < 2; ++row)
      f.rows[std::size(kDrdTables) - 1][row] = static_cast<DrdMakeDefault>(drucacreate);
  });
  return f;
}

// Index of class `cls` in kDrdTables, or -1.
int table_of(std::uint32_t cls) {
  for (std::size_t i = 0; i < std::size(kDrdTables); ++i)
    if (kDrdTables[i].cls == cls) return static_cast<int>(i);
  return -1;
}

// Stores `make` in row `obj` of class `cls` when the class takes `form`.
int put(std::uint32_t cls, std::uint32_t obj, DrdForm form, DrdMaker make) {
  const int t = table_of(cls);
  if (t < 0 || kDrdTables[t].form != form || obj >= kDrdTables[t].rows) return 1;
  DrdFactory& f = factory();
  std::lock_guard<std::mutex> g(f.lock);
  f.rows[t][obj] = make;
  return 0;
}

// The create function of row `obj` of class `cls` (monostate when there is
// none, also for rows beyond the table).
DrdMaker row(std::uint32_t cls, std::int32_t obj) {
  const int t = table_of(cls);
  if (t < 0 || obj < 0 || static_cast<std::uint32_t>(obj) >= kDrdTables[t].rows) return {};
  DrdFactory& f = factory();
  std::lock_guard<std::mutex> g(f.lock);
  return f.rows[t][obj];
}

// The create function of a row as form F, or null.
template <class F>
F maker(std::uint32_t cls, std::int32_t obj) {
  DrdMaker m = row(cls, obj);
  const F* f = std::get_if<F>(&m);
  return f != nullptr ? *f : nullptr;
}

// The pair of class `cls` (1..10) in the policy.
DrdPair& pair(DrdPolicy* policy, std::uint32_t cls) { return policy->comp[cls - 1]; }

// Destroy slot of each class drdobjrel releases, in release order.
struct DrdRelease {
  std::uint32_t cls;  // class
  int slot;           // its destroy slot
};
// The filter's destroy slot, also used for a filter whose bind failed.
constexpr int kDrdFilterFree = 10;
constexpr DrdRelease kDrdReleaseOrder[] = {
    {kDrdClassDatastore, 9}, {kDrdClassFilter, kDrdFilterFree},
    {kDrdClassLexer, 7},     {kDrdClassStopList, 0},
    {kDrdClassEngine, 19},   {kDrdClassWordList, 7},
};

// Makes and binds the object of class `cls` from row `obj`; null when the
// class or row has no create function, when the create function fails (its
// error pushed) or when binding fails (the object stays in its heap; a filter
// is freed through its free slot first, for what it holds outside the heap).
void* make(KernelHandle* kh, plat::Heap* heap, DrdPolicy* policy, std::uint32_t cls, std::int32_t obj,
           std::int32_t pref) {
  switch (cls) {
    case kDrdClassDatastore: {
      DrdMakeDatastore create = maker<DrdMakeDatastore>(cls, obj);
      return create != nullptr ? create(kh, heap, policy->id, pref) : nullptr;
    }
    case kDrdClassFilter: {
      DrdMake create = maker<DrdMake>(cls, obj);
      void* filter = create != nullptr ? create(kh, heap) : nullptr;
      if (filter == nullptr) return nullptr;
      auto bind = drdslot<DrdBindFilter>(filter, cls, 0);
      if (bind(filter, policy->id, pair(policy, kDrdClassDatastore).object, pref, 1) != 0) {
        // Nothing keeps a filter whose bind failed: what it made outside
        // the heap (a chain's sub-filters and their renderers) goes now.
        drdslot<DrdDestroy>(filter, cls, kDrdFilterFree)(filter);
        return nullptr;
      }
      // The policy's lexer reads from the newest filter from now on.
      if (void* lexer = pair(policy, kDrdClassLexer).object; lexer != nullptr)
        drdslot<DrdBindLexer>(lexer, kDrdClassLexer, 0)(lexer, policy->id, filter, 0);
      return filter;
    }
    case kDrdClassLexer: {
      DrdMake create = maker<DrdMake>(cls, obj);
      void* lexer = create != nullptr ? create(kh, heap) : nullptr;
      if (lexer == nullptr) return nullptr;
      auto bind = drdslot<DrdBindLexer>(lexer, cls, 0);
      return bind(lexer, policy->id, pair(policy, kDrdClassFilter).object, pref) == 0 ? lexer : nullptr;
    }
    case kDrdClassWordList: {
      DrdMakeWordList create = maker<DrdMakeWordList>(cls, obj);
      return create != nullptr ? create(kh, heap, pref, policy) : nullptr;
    }
    case kDrdClassStopList: {
      void* lexer = pair(policy, kDrdClassLexer).object;
      if (lexer == nullptr) return nullptr;                     // asked for before the lexer
      DrdMakeStopList create = maker<DrdMakeStopList>(cls, 1);  // row 1 whatever the object number
      return create != nullptr ? create(kh, heap, pref, lexer) : nullptr;
    }
    case kDrdClassEngine: {
      DrdMake create = maker<DrdMake>(cls, obj);
      void* engine = create != nullptr ? create(kh, heap) : nullptr;
      if (engine == nullptr) return nullptr;
      void* stoplist = pair(policy, kDrdClassStopList).object;
      if (stoplist == nullptr) return nullptr;  // asked for before the stop list: left unbound in the heap
      auto bind = drdslot<DrdBindEngine>(engine, cls, 0);
      return bind(engine, policy->id, pref, stoplist) == 0 ? engine : nullptr;
    }
    case kDrdClassLoaderEngine:
    case kDrdClassTranslator:
    case kDrdClassReader: {
      DrdMake create = maker<DrdMake>(cls, obj);
      void* object = create != nullptr ? create(kh, heap) : nullptr;
      if (object == nullptr) return nullptr;
      auto bind = drdslot<DrdBindPolicy>(object, cls, 0);
      return bind(object, policy->id, pref) == 0 ? object : nullptr;
    }
    default: return nullptr;  // class 2: no factory
  }
}

}  // namespace

int drdobjreg(std::uint32_t cls, std::uint32_t obj, DrdMakeDatastore make) {
  return put(cls, obj, DrdForm::kDatastore, make != nullptr ? DrdMaker(make) : DrdMaker());
}

int drdobjreg(std::uint32_t cls, std::uint32_t obj, DrdMake make) {
  return put(cls, obj, DrdForm::kPlain, make != nullptr ? DrdMaker(make) : DrdMaker());
}

int drdobjreg(std::uint32_t cls, std::uint32_t obj, DrdMakeWordList make) {
  return put(cls, obj, DrdForm::kWordList, make != nullptr ? DrdMaker(make) : DrdMaker());
}

int drdobjreg(std::uint32_t cls, std::uint32_t obj, DrdMakeStopList make) {
  return put(cls, obj, DrdForm::kStopList, make != nullptr ? DrdMaker(make) : DrdMaker());
}

int drdobjreg(std::uint32_t cls, std::uint32_t obj, DrdMakeDefault make) {
  return put(cls, obj, DrdForm::kDefault, make != nullptr ? DrdMaker(make) : DrdMaker());
}

void drdobjclear() {
  DrdFactory& f = factory();
  std::lock_guard<std::mutex> g(f.lock);
  for (std::size_t t = 0; t < std::size(kDrdTables); ++t) {
    if (kDrdTables[t].cls == kDrdClassDefault) continue;
    for (DrdMaker& m : f.rows[t]) m = DrdMaker();
  }
}

int drdobjget(KernelHandle* kh, plat::Heap* heap, DrdPolicy* policy, std::uint32_t cls) {
  // Only classes 1 to 10 have a pair in the policy record to cache in.
  if (cls < 1 || cls > static_cast<std::uint32_t>(kDrdClasses)) return 1;
  DrdPair& p = pair(policy, cls);
  if (p.object != nullptr) return 0;
  std::int32_t pref_cls = 0;
  std::int32_t obj = 0;
  if (drdpclass(kh, p.pref_id, &pref_cls, &obj) != 0) return 1;  // not cached: nothing pushed
  void* object = make(kh, heap, policy, cls, obj, p.pref_id);
  if (object == nullptr) return 1;
  p.object = object;
  if (cls == kDrdClassWordList && drdpsetobj(kh, p.pref_id, object) != 0) return 1;
  return 0;
}

int drdobjrel(KernelHandle* kh, DrdPolicy* policy) {
  for (const DrdRelease& r : kDrdReleaseOrder) {
    DrdPair& p = pair(policy, r.cls);
    if (p.object == nullptr) continue;
    void* object = p.object;
    if (r.cls == kDrdClassWordList) {
      // The preference must not keep pointing at a freed word list.
      void* recorded = nullptr;
      if (drdpgetobj(kh, p.pref_id, &recorded) == 0 && recorded == object) drdpsetobj(kh, p.pref_id, nullptr);
    }
    drdslot<DrdDestroy>(object, r.cls, r.slot)(object);
    p.object = nullptr;
  }
  return 0;
}
