// Data of the scanner's keyword tables, and the index and lookup routines
// over them.
//
// The tables are exact: the texts, the codes and the order of the rows are
// what the SQL rewrite, the loader and the expectation messages rely on.
// The first-letter indexes of the two built-in word tables are computed from
// the tables at compile time by the same walk as drzgtindex and checked
// below, so a table and its index can never disagree.
#include "kernel/drzgtkw.h"

#include <array>
#include <cstring>

namespace {

// Shorthand for a row built at compile time.
template <std::size_t N>
constexpr DrzgtKeyword R(const char (&text)[N], int code) {
  return drzgtrow(text, code);
}

// A kind row or the empty end row: blank text, no length.
constexpr DrzgtKeyword Blank(int code) { return drzgtrow("", code); }

// The walk of drzgtindex, usable at compile time.
constexpr void index_walk(const DrzgtKeyword* table, int rows, std::uint16_t* index) {
  for (int i = 0; i < kDrzgtIndexEntries; ++i) index[i] = 0;
  char letter = 'A';
  for (int row = 0; row < rows; ++row) {
    const char first = table[row].text[0];
    if (first == '&') {
      index[0] = static_cast<std::uint16_t>(row);
      return;
    }
    if (first < 'A' || first > 'Z') continue;  // kind rows, empty rows
    while (letter < first) ++letter;
    if (letter == first) {
      index[letter - 'A' + 1] = static_cast<std::uint16_t>(row);
      ++letter;
    }
  }
}

template <std::size_t Rows>
constexpr std::array<std::uint16_t, kDrzgtIndexEntries> build_index(const DrzgtKeyword (&table)[Rows]) {
  std::array<std::uint16_t, kDrzgtIndexEntries> index{};
  index_walk(table, static_cast<int>(Rows), index.data());
  return index;
}

}  // namespace

// Reserved words: the four kind rows, the keywords in ascending order, then
// "&" and the one-character symbols.
constexpr DrzgtKeyword drzgtreserved[kDrzgtReservedRows] = {
    Blank(0),
    Blank(1),
    Blank(2),
    Blank(3),
    R("ACCESS", 4),
    R("ADD", 5),
    R("ALL", 6),
    R("ALTER", 7),
    R("AND", 8),
    R("ANY", 9),
    R("AS", 11),
    R("ASC", 12),
    R("AUDIT", 13),
    R("BETWEEN", 17),
    R("BY", 18),
    R("CHAR", 20),
    R("CHECK", 22),
    R("CLUSTER", 24),
    R("COLUMN", 26),
    R("COMMENT", 27),
    R("COMPRESS", 29),
    R("CONNECT", 30),
    R("CREATE", 36),
    R("CURRENT", 37),
    R("DATE", 43),
    R("DECIMAL", 45),
    R("DEFAULT", 48),
    R("DELETE", 50),
    R("DESC", 51),
    R("DISTINCT", 53),
    R("DROP", 55),
    R("ELSE", 56),
    R("EXCLUSIVE", 60),
    R("EXISTS", 62),
    R("FILE", 64),
    R("FLOAT", 65),
    R("FOR", 66),
    R("FROM", 70),
    R("GRANT", 73),
    R("GROUP", 75),
    R("HAVING", 76),
    R("IDENTIFIED", 77),
    R("IMMEDIATE", 79),
    R("IN", 80),
    R("INCREMENT", 82),
    R("INDEX", 83),
    R("INITIAL", 87),
    R("INSERT", 89),
    R("INTEGER", 90),
    R("INTERSECT", 92),
    R("INTO", 93),
    R("IS", 94),
    R("LEVEL", 97),
    R("LIKE", 98),
    R("LOCK", 101),
    R("LONG", 103),
    R("MAXEXTENTS", 105),
    R("MINUS", 112),
    R("MLSLABEL", 184),
    R("MODE", 113),
    R("MODIFY", 114),
    R("NOAUDIT", 120),
    R("NOCOMPRESS", 122),
    R("NOT", 129),
    R("NOWAIT", 130),
    R("NULL", 131),
    R("NUMBER", 133),
    R("OF", 134),
    R("OFFLINE", 135),
    R("ON", 136),
    R("ONLINE", 137),
    R("OPTION", 139),
    R("OR", 140),
    R("ORDER", 141),
    R("PCTFREE", 144),
    R("PRIOR", 150),
    R("PRIVILEGES", 151),
    R("PUBLIC", 153),
    R("RAW", 154),
    R("RENAME", 158),
    R("RESOURCE", 159),
    R("REVOKE", 161),
    R("ROW", 163),
    R("ROWID", 164),
    R("ROWNUM", 165),
    R("ROWS", 166),
    R("SELECT", 172),
    R("SESSION", 174),
    R("SET", 175),
    R("SHARE", 176),
    R("SIZE", 178),
    R("SMALLINT", 90),
    R("START", 186),
    R("SUCCESSFUL", 189),
    R("SYNONYM", 190),
    R("SYSDATE", 191),
    R("TABLE", 194),
    R("THEN", 198),
    R("TO", 199),
    R("TRIGGER", 200),
    R("UID", 201),
    R("UNION", 202),
    R("UNIQUE", 203),
    R("UPDATE", 204),
    R("USER", 205),
    R("VALIDATE", 207),
    R("VALUES", 208),
    R("VARCHAR", 209),
    R("VARCHAR2", 25),
    R("VIEW", 211),
    R("WHENEVER", 212),
    R("WHERE", 213),
    R("WITH", 214),
    R("&", 216),
    R("|", 217),
    R(":", 218),
    R(",", 219),
    R("-", 220),
    R("=", 221),
    R(">", 222),
    R("[", 223),
    R("<", 224),
    R("(", 225),
    R(".", 226),
    R("+", 227),
    R("]", 228),
    R(")", 229),
    R("!", 230),
    R("/", 231),
    R("*", 232),
    R("^", 233),
    R("@", 234),
};

// Non-reserved words, grouped by first letter, then an empty row.
constexpr DrzgtKeyword drzgtnonreserved[kDrzgtNonReservedRows + 1] = {
    R("ADMIN", 254),
    R("AFTER", 46),
    R("ALLOCATE", 38),
    R("ANALYZE", 143),
    R("ARCHIVE", 210),
    R("ARCHIVELOG", 10),
    R("AUTHORIZATION", 14),
    R("BACKUP", 15),
    R("BEGIN", 16),
    R("BECOME", 249),
    R("BEFORE", 21),
    R("BLOCK", 74),
    R("BODY", 245),
    R("CACHE", 19),
    R("CANCEL", 123),
    R("CASCADE", 255),
    R("CHANGE", 71),
    R("CHARACTER", 20),
    R("CHECKPOINT", 69),
    R("CLOSE", 23),
    R("COMMIT", 28),
    R("COMPILE", 167),
    R("CONSTRAINT", 31),
    R("CONSTRAINTS", 31),
    R("CONTAINS", 300),
    R("CONTENTS", 32),
    R("CONTINUE", 33),
    R("CONTROLFILE", 34),
    R("CONVERT", 122),
    R("COST", 256),
    R("CYCLE", 39),
    R("DATABASE", 40),
    R("DATAFILE", 41),
    R("DBA", 44),
    R("DEC", 45),
    R("DECLARE", 47),
    R("DISABLE", 49),
    R("DISMOUNT", 52),
    R("DISPLAY", 303),
    R("DOUBLE", 54),
    R("DUMP", 71),
    R("EACH", 68),
    R("ENABLE", 85),
    R("END", 57),
    R("ESCAPE", 58),
    R("EVENTS", 59),
    R("EXCEPT", 192),
    R("EXCEPTIONS", 100),
    R("EXPLAIN", 241),
    R("EXECUTE", 61),
    R("EXTENTS", 123),
    R("EXTERNALLY", 248),
    R("FLUSH", 72),
    R("FORCE", 179),
    R("FOREIGN", 67),
    R("FUNCTION", 35),
    R("HANDLE", 301),
    R("INCLUDING", 81),
    R("INDICATOR", 86),
    R("INITRANS", 88),
    R("INSTANCE", 63),
    R("INT", 90),
    R("KEY", 95),
    R("LAYER", 74),
    R("LINK", 99),
    R("LOGFILE", 102),
    R("MANAGE", 250),
    R("MAX", 78),
    R("MAXARCHLOGS", 94),
    R("MAXDATAFILES", 104),
    R("MAXINSTANCES", 106),
    R("MAXLOGFILES", 107),
    R("MAXLOGHISTORY", 94),
    R("MAXLOGMEMBERS", 246),
    R("MAXTRANS", 108),
    R("MAXVALUE", 109),
    R("MIN", 170),
    R("MINEXTENTS", 110),
    R("MINVALUE", 111),
    R("MOUNT", 116),
    R("NEXT", 118),
    R("NEW", 91),
    R("NOARCHIVELOG", 119),
    R("NOCACHE", 121),
    R("NOCYCLE", 123),
    R("NOMAXVALUE", 124),
    R("NOMINVALUE", 125),
    R("NONE", 142),
    R("NOORDER", 126),
    R("NORESETLOGS", 244),
    R("NOSORT", 128),
    R("NUMERIC", 132),
    R("OBJNO", 122),
    R("OFF", 182),
    R("OLD", 247),
    R("ONLY", 237),
    R("OPCODE", 183),
    R("OPEN", 138),
    R("OPTIMAL", 115),
    R("OWN", 251),
    R("PACKAGE", 157),
    R("PARALLEL", 177),
    R("PRIVILEGE", 151),
    R("PCTINCREASE", 145),
    R("PCTUSED", 146),
    R("PRIMARY", 149),
    R("PRIVATE", 94),
    R("PROCEDURE", 152),
    R("PROFILE", 148),
    R("QUOTA", 84),
    R("RBA", 184),
    R("READ", 236),
    R("REAL", 155),
    R("RECOVER", 252),
    R("REFERENCES", 156),
    R("REFERENCING", 156),
    R("RESET", 257),
    R("RESETLOGS", 238),
    R("RESTRICTED", 42),
    R("REUSE", 160),
    R("ROLLBACK", 162),
    R("ROLE", 246),
    R("ROLES", 246),
    R("SAVEPOINT", 168),
    R("SB4", 45),
    R("SCHEMA", 169),
    R("SCN", 127),
    R("SCORE", 302),
    R("SEGMENT", 171),
    R("SEQUENCE", 173),
    R("SHARED", 177),
    R("SNAPSHOT", 242),
    R("SOME", 180),
    R("SORT", 181),
    R("STOP", 44),
    R("STORAGE", 188),
    R("SWITCH", 240),
    R("SYSDBA", 257),
    R("SYSOPER", 258),
    R("SYSTEM", 193),
    R("TABLES", 195),
    R("TABLESPACE", 196),
    R("TEMPORARY", 197),
    R("THREAD", 184),
    R("TIME", 185),
    R("TRACING", 187),
    R("TRANSACTION", 235),
    R("TRUNCATE", 253),
    R("UB2", 90),
    R("UNLIMITED", 117),
    R("UNTIL", 170),
    R("USE", 243),
    R("USING", 206),
    R("WHEN", 147),
    R("WRITE", 239),
    R("WORK", 215),
    Blank(0),
};

// Expected token code -> database message number raised when it is missing.
constexpr DrzgtExpect drzgtexpecttab[kDrzgtExpectRows] = {
    {914, 5},    {924, 18},  {952, 75},   {954, 77},   {993, 73},   {906, 225},  {907, 229},  {908, 131},
    {917, 219},  {923, 70},  {925, 93},   {926, 208},  {927, 221},  {928, 172},  {929, 226},  {930, 232},
    {946, 199},  {958, 22},  {966, 194},  {967, 213},  {968, 83},   {969, 136},  {970, 214},  {971, 175},
    {982, 227},  {994, 139}, {1703, 190}, {1710, 134}, {1738, 80},  {1739, 113}, {1900, 102}, {1901, 162},
    {1902, 171}, {1903, 59}, {1904, 41},  {1905, 188}, {1906, 15},  {1907, 196}, {1908, 62},  {1909, 160},
    {1910, 195}, {1911, 32}, {1912, 163}, {1913, 60},  {2012, 206}, {2013, 30},  {2026, 99},  {2029, 64},
};

namespace {

constexpr auto kReservedIndex = build_index(drzgtreserved);
constexpr auto kNonReservedIndex = build_index(drzgtnonreserved);

// The symbols of the reserved table begin at row 113; every letter that
// starts a reserved word has its entry.
static_assert(kReservedIndex[0] == 113, "reserved symbols begin at row 113");
static_assert(drzgtreserved[113].text[0] == '&' && drzgtreserved[131].text[0] == '@');
static_assert(kReservedIndex['S' - 'A' + 1] != 0 && kReservedIndex['Q' - 'A' + 1] == 0);

// Every row of each table is filled (a short initializer would leave zero
// rows at the end).
static_assert(drzgtreserved[112].code == 214);                           // WITH, the last keyword
static_assert(drzgtnonreserved[kDrzgtNonReservedRows - 1].code == 215);  // WORK
static_assert(drzgtexpecttab[kDrzgtExpectRows - 1].message == 2029);

// Every row's length matches its text: no blank inside the length, blanks
// after it.
template <std::size_t Rows>
constexpr bool rows_consistent(const DrzgtKeyword (&table)[Rows]) {
  for (const DrzgtKeyword& row : table) {
    for (int i = 0; i < 13; ++i) {
      if ((i < row.length) == (row.text[i] == ' ')) return false;
    }
  }
  return true;
}
static_assert(rows_consistent(drzgtreserved));
static_assert(rows_consistent(drzgtnonreserved));

}  // namespace

const std::uint16_t* const drzgtreservedidx = kReservedIndex.data();
const std::uint16_t* const drzgtnonreservedidx = kNonReservedIndex.data();

void drzgtindex(const DrzgtKeyword* table, int rows, std::uint16_t* index) { index_walk(table, rows, index); }

int drzgtlookup(const DrzgtKeyword* table, int rows, const std::uint16_t* index, const char* word, std::size_t len) {
  if (len == 0 || word[0] < 'A' || word[0] > 'Z') return -1;
  // Entry 0 stands both for "no row begins with this letter" and for row 0;
  // the first-character test below tells them apart (row 0 of a table with
  // kind rows is blank; the non-reserved table's row 0 is ADMIN).
  for (int row = index[word[0] - 'A' + 1]; row < rows && table[row].text[0] == word[0]; ++row) {
    if (table[row].length == len && std::memcmp(table[row].text, word, len) == 0) {
      return table[row].code;
    }
  }
  return -1;
}

int drzgtsymbol(const DrzgtKeyword* table, int rows, const std::uint16_t* index, char ch) {
  for (int row = index[0]; row < rows; ++row) {
    if (table[row].text[0] == ch) return table[row].code;
  }
  return -1;
}

int drzgtexpectnum(int code) {
  for (const DrzgtExpect& row : drzgtexpecttab) {
    if (row.code == code) return row.message;
  }
  return 905;
}
