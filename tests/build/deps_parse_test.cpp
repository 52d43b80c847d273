// The reader of dependency files (build's skip rule): make's escapes, line
// continuations, and what is no single rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "incremental.h"

namespace {

struct Case {
  const char* text;
  bool ok;
  const char* target;
  std::vector<std::string> files;
};

TEST(DepsParse, Table) {
  const Case cases[] = {
      {"a.obj: a.s\n", true, "a.obj", {"a.s"}},
      {"a.obj: a.s inc/b.inc\n", true, "a.obj", {"a.s", "inc/b.inc"}},
      {"a.obj:\n", true, "a.obj", {}},
      {"a.obj: a.s", true, "a.obj", {"a.s"}},  // no final line feed
      {"out\\ $$x.obj: my\\ dir/a\\#1$$.s\n", true, "out $x.obj", {"my dir/a#1$.s"}},
      {"a.obj: \\\n  a.s \\\n  b.inc\n", true, "a.obj", {"a.s", "b.inc"}},
      {"a.obj: a.s\r\n", true, "a.obj", {"a.s"}},
      {"a.obj: a.s\n\n\n", true, "a.obj", {"a.s"}},
      {"c:/x.obj: c:/x.s\n", true, "c:/x.obj", {"c:/x.s"}},  // a colon inside a name
      {"", false, "", {}},
      {"garbage\n", false, "", {}},
      {": a.s\n", false, "", {}},
      {"a.obj b.obj: a.s\n", false, "", {}},
      {"a.obj: a.s\nb.obj: b.s\n", false, "", {}},
      {"a.obj: a.s: b.s\n", true, "a.obj", {"a.s:", "b.s"}},
  };
  for (const Case& c : cases) {
    std::string target;
    std::vector<std::string> files;
    bool ok = krel::build::deps_parse(c.text, target, files);
    EXPECT_EQ(ok, c.ok) << c.text;
    if (!ok || !c.ok) continue;
    EXPECT_EQ(target, c.target) << c.text;
    EXPECT_EQ(files, c.files) << c.text;
  }
}

}  // namespace
