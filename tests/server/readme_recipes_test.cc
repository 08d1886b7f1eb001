// The README's recipes, run as a user pastes them: every "### " part of
// its "## Recipes" section is one recipe, and every ```console block in it
// a piece of its transcript.  A line that begins with "$ " is a command
// (with the lines of its here-documents and of its "\" continuations); the
// lines up to the next command are what it prints.  Each recipe runs in
// one shell (bash) in an empty folder of its own, with the build's
// programs first on PATH, DOVRANE naming the source tree and BUILD the
// build folder, and SITE the address of a web server on this machine that
// serves the folder's "site" subfolder; standard output and standard
// error go to one terminal, as a user sees them.  The transcript the shell
// shows must be the README's text, with two allowances the README states:
// blanks at the end of a line are not compared, and the server's address
// is shown as "$SITE".
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/http_server.h"
#include "support/program.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

// One command of a recipe: the lines the README shows for it ("$ " and
// all) and the lines it prints.
struct Step {
  std::vector<std::string> shown;  // the command's lines as the README writes them
  std::vector<std::string> out;    // the lines the README says it prints
};

struct Recipe {
  std::string title;  // the "### " heading
  std::string name;   // the title as a test name
  std::vector<Step> steps;
  std::string fault;  // what is wrong with the README's text, or empty
};

// A recipe in a test's name and messages: its title.
void PrintTo(const Recipe& r, std::ostream* os) { *os << r.title; }

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

bool starts(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// The word that ends a here-document the line opens ("<<'EOF'", "<<EOF",
// "<<-EOF"), or empty.
std::string heredoc_end(const std::string& line) {
  for (std::size_t at = line.find("<<"); at != std::string::npos; at = line.find("<<", at + 2)) {
    std::size_t i = at + 2;
    if (i < line.size() && line[i] == '<') continue;  // "<<<" is a here-string
    if (i < line.size() && line[i] == '-') ++i;
    while (i < line.size() && line[i] == ' ') ++i;
    const bool quoted = i < line.size() && (line[i] == '\'' || line[i] == '"');
    if (quoted) ++i;
    std::string word;
    while (i < line.size() && (std::isalnum(static_cast<unsigned char>(line[i])) || line[i] == '_')) word += line[i++];
    if (!word.empty()) return word;
  }
  return {};
}

// The test name of a title: its letters and digits, words joined by '_'.
std::string test_name(const std::string& title) {
  std::string name;
  bool gap = false;
  for (const char c : title) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      if (gap && !name.empty()) name += '_';
      name += c;
      gap = false;
    } else {
      gap = true;
    }
  }
  return name.empty() ? "untitled" : name;
}

// The recipes of the README's "## Recipes" section.
std::vector<Recipe> parse(const std::string& readme) {
  std::vector<Recipe> recipes;
  bool in_section = false, in_block = false, in_other_block = false;
  std::string heredoc;     // the end word of the open here-document
  bool continued = false;  // the last command line ended with "\"
  for (const std::string& line : lines_of(readme)) {
    if (!in_block && !in_other_block && starts(line, "## ")) {
      in_section = line == "## Recipes";
      continue;
    }
    if (in_other_block) {
      in_other_block = !starts(line, "```");
      continue;
    }
    if (!in_block) {
      if (in_section && starts(line, "### ")) {
        recipes.push_back({line.substr(4), test_name(line.substr(4)), {}, {}});
      } else if (line == "```console") {
        if (!in_section || recipes.empty()) {
          recipes.push_back({"outside the recipes", "outside", {}, "a ```console block outside \"## Recipes\""});
          in_other_block = true;
        } else {
          in_block = true;
        }
      } else if (starts(line, "```")) {
        in_other_block = true;
      }
      continue;
    }
    Recipe& r = recipes.back();
    if (heredoc.empty() && !continued && line == "```") {
      in_block = false;
      continue;
    }
    if (!heredoc.empty() || continued) {
      r.steps.back().shown.push_back(line);
      if (!heredoc.empty()) {
        if (line == heredoc) heredoc.clear();
      } else {
        continued = !line.empty() && line.back() == '\\';
        heredoc = heredoc_end(line);
      }
      continue;
    }
    if (starts(line, "$ ")) {
      r.steps.push_back({{line}, {}});
      continued = line.back() == '\\';
      heredoc = heredoc_end(line);
    } else if (r.steps.empty()) {
      r.fault = "output before the first command: " + line;
    } else {
      r.steps.back().out.push_back(line);
    }
  }
  for (Recipe& r : recipes)
    if (r.fault.empty() && r.steps.empty()) r.fault = "no command";
  if (in_block) recipes.back().fault = "a ```console block without its end";
  return recipes;
}

std::vector<Recipe> readme_recipes() {
  const char* source = std::getenv("DOVRANE_SOURCE");
  std::vector<Recipe> recipes;
  if (source != nullptr) {
    std::ifstream in(std::string(source) + "/README.md", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    recipes = parse(text.str());
  }
  if (recipes.empty()) recipes.push_back({"none", "none", {}, "no recipe found in README.md (DOVRANE_SOURCE)"});
  return recipes;
}

// A text with the blanks at its lines' ends taken off.
std::string trimmed(const std::string& text) {
  std::string out;
  for (const std::string& line : lines_of(text)) {
    const std::size_t end = line.find_last_not_of(" \t");
    out += (end == std::string::npos ? std::string() : line.substr(0, end + 1)) + "\n";
  }
  return out;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

void replace_all(std::string* text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (std::size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size()))
    text->replace(at, from.size(), to);
}

constexpr char kMark = '\x1e';  // begins the line that opens each step's part of the transcript

// The shell script of a recipe: for each step its mark, the lines the
// README shows for the command (printed by cat), then the command, which
// finds in $? the status of the command before it.
std::string script(const Recipe& r) {
  std::string s;
  for (std::size_t i = 0; i < r.steps.size(); ++i) {
    const Step& step = r.steps[i];
    s += "__dovrane_status=$?\n";
    s += "printf '\\036%d\\n' " + std::to_string(i) + "\n";
    s += "cat <<'__DOVRANE_SHOWN__'\n" + joined(step.shown) + "__DOVRANE_SHOWN__\n";
    s += "(exit $__dovrane_status)\n";
    std::vector<std::string> command = step.shown;
    command[0] = command[0].substr(2);
    s += joined(command);
  }
  return s;
}

class ReadmeRecipe : public ::testing::TestWithParam<Recipe> {};

TEST_P(ReadmeRecipe, PrintsWhatTheReadmeShows) {
  const Recipe& r = GetParam();
  ASSERT_EQ(r.fault, "") << r.title;
  const char* bin = std::getenv("DOVRANE_BIN");
  const char* source = std::getenv("DOVRANE_SOURCE");
  ASSERT_NE(bin, nullptr);
  ASSERT_NE(source, nullptr);
  const std::string build = std::string(bin).substr(0, std::string(bin).rfind('/'));

  support::TempDir work;   // the recipe's empty folder
  support::TempDir shell;  // the script and the shell's home
  support::HttpServer site("127.0.0.1", 0, 1000, 3600);
  site.serve_folder(work.file("site"));
  const std::string address = site.url("");
  shell.write("recipe.sh", script(r));

  std::vector<std::string> env = {"PATH=" + std::string(bin) + ":/usr/local/bin:/usr/bin:/bin",
                                  "HOME=" + shell.path(),
                                  "LANG=C.UTF-8",
                                  "DOVRANE=" + std::string(source),
                                  "BUILD=" + build,
                                  "SITE=" + address};
  // The sanitizers' settings and the folder of temporary files stay the
  // test's own.
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string var = *e;
    if (starts(var, "TMPDIR=") || starts(var, "ASAN_") || starts(var, "UBSAN_") || starts(var, "LSAN_"))
      env.push_back(var);
  }
  const support::ProgramRun run =
      support::run_on_terminal({"/bin/bash", "--noprofile", "--norc", shell.file("recipe.sh")}, env, work.path());
  ASSERT_EQ(run.err, "");

  // The transcript, step by step.
  std::string shown = run.out;
  replace_all(&shown, address, "$SITE");
  std::vector<std::string> parts;
  std::size_t at = shown.find(kMark);
  ASSERT_NE(at, std::string::npos) << shown;
  EXPECT_EQ(shown.substr(0, at), "") << "printed before the first command";
  while (at != std::string::npos) {
    const std::size_t body = shown.find('\n', at) + 1;
    const std::size_t next = shown.find(kMark, body);
    parts.push_back(shown.substr(body, next == std::string::npos ? std::string::npos : next - body));
    at = next;
  }
  ASSERT_EQ(parts.size(), r.steps.size()) << shown;
  for (std::size_t i = 0; i < r.steps.size(); ++i) {
    SCOPED_TRACE(r.title + ": " + r.steps[i].shown[0]);
    EXPECT_EQ(trimmed(parts[i]), trimmed(joined(r.steps[i].shown) + joined(r.steps[i].out)));
  }
}

INSTANTIATE_TEST_SUITE_P(Readme, ReadmeRecipe, ::testing::ValuesIn(readme_recipes()),
                         [](const ::testing::TestParamInfo<Recipe>& param) {
                           return std::to_string(param.index) + "_" + param.param.name;
                         });

// The reader of the recipes: commands, their here-documents and
// continuation lines, the output after each, and the faults it reports.
TEST(ReadmeRecipes, TheReaderSplitsCommandsAndOutput) {
  const std::string text =
      "## Intro\n```\n$ not a recipe\n```\n## Recipes\n### A first one!\n```console\n$ echo a\na\n"
      "$ cat <<'EOF'\nx\n$ y\nEOF\nx\n$ echo one \\\n  two\none two\n```\nprose\n```console\n$ true\n```\n"
      "### Second\n```sh\n$ skipped\n```\n```console\n$ ls\n```\n## After\n";
  const std::vector<Recipe> r = parse(text);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].name, "A_first_one");
  EXPECT_EQ(r[0].fault, "");
  ASSERT_EQ(r[0].steps.size(), 4u);
  EXPECT_EQ(r[0].steps[0].shown, (std::vector<std::string>{"$ echo a"}));
  EXPECT_EQ(r[0].steps[0].out, (std::vector<std::string>{"a"}));
  EXPECT_EQ(r[0].steps[1].shown, (std::vector<std::string>{"$ cat <<'EOF'", "x", "$ y", "EOF"}));
  EXPECT_EQ(r[0].steps[1].out, (std::vector<std::string>{"x"}));
  EXPECT_EQ(r[0].steps[2].shown, (std::vector<std::string>{"$ echo one \\", "  two"}));
  EXPECT_EQ(r[0].steps[2].out, (std::vector<std::string>{"one two"}));
  EXPECT_EQ(r[0].steps[3].shown, (std::vector<std::string>{"$ true"}));
  ASSERT_EQ(r[1].steps.size(), 1u);
  EXPECT_EQ(r[1].steps[0].shown, (std::vector<std::string>{"$ ls"}));

  const struct {
    const char* text;
    const char* fault;
  } faults[] = {
      {"## Recipes\n### R\n```console\nstray\n$ true\n```\n", "output before the first command: stray"},
      {"## Recipes\n### R\nno block\n", "no command"},
      {"## Other\n```console\n$ true\n```\n", "a ```console block outside \"## Recipes\""},
      {"## Recipes\n### R\n```console\n$ cat <<EOF\n```\n", "a ```console block without its end"},
  };
  for (const auto& f : faults) {
    SCOPED_TRACE(f.text);
    const std::vector<Recipe> got = parse(f.text);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().fault, f.fault);
  }
}

// The anchor a heading gets: lower case, blanks as '-', only letters,
// digits, '-' and '_' kept.
std::string anchor(const std::string& heading) {
  std::string out;
  for (const char c : heading) {
    if (c == ' ')
      out += '-';
    else if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

// Every link of the README to a part of itself ("](#...)"), the contents
// list's among them, names a heading, and the contents list names every
// heading of the first two levels.
TEST(ReadmeLinks, EveryLinkNamesAHeadingAndTheContentsListsEachPart) {
  std::string readme;
  ASSERT_NO_FATAL_FAILURE(support::read_source_file("README.md", &readme));
  std::set<std::string> anchors, parts;
  bool fenced = false;
  for (const std::string& line : lines_of(readme)) {
    if (starts(line, "```")) fenced = !fenced;
    if (fenced || !starts(line, "#")) continue;
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    const std::string a = anchor(line.substr(space + 1));
    anchors.insert(a);
    if (space == 2 && a != "contents") parts.insert(a);
  }
  std::set<std::string> listed;
  bool contents = false;
  for (const std::string& line : lines_of(readme)) {
    if (starts(line, "## ")) contents = line == "## Contents";
    for (std::size_t at = line.find("](#"); at != std::string::npos; at = line.find("](#", at + 3)) {
      const std::size_t end = line.find(')', at);
      const std::string a = line.substr(at + 3, end - at - 3);
      EXPECT_TRUE(anchors.count(a)) << "no heading for #" << a;
      if (contents) listed.insert(a);
    }
  }
  for (const std::string& p : parts) EXPECT_TRUE(listed.count(p)) << "the contents list lacks " << p;
}

}  // namespace
