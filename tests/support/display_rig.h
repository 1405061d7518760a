#pragma once
// A back end of type D under a console fed scripted keys, writing to a string: for the tests of
// the line-writing back ends.
#include <functional>
#include <string>
#include <vector>

#include "console/charset.h"
#include "console/console.h"
#include "console/output_sink.h"
#include "console/run.h"
#include "console/screen_model.h"
#include "support/headless.h"

namespace grelm::testing {

template <typename D>
struct DisplayRig {
  explicit DisplayRig(bool stdoutConsole = true) { platform.stdoutConsole = stdoutConsole; }
  // Runs `body` on those keys, then syncs as the next step would; gives all the back end sent.
  std::string Run(const std::function<void(Console&)>& body, const std::vector<ScriptItem>& keys) {
    script.Add(keys);
    try {
      body(console);
      console.Sync();
    } catch (const RunExit&) {
    }
    return sink.text;
  }
  FakePlatform platform;
  ScreenModel screen;
  ScriptKeys script{platform};
  StringOutputSink sink;
  Charset charset{"UTF-8"};
  D display{screen, sink, charset};
  Console console{screen, script, display};
  grelm::Run run{console, platform};
};

inline std::vector<ScriptItem> Join(std::vector<ScriptItem> a, const std::vector<ScriptItem>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace grelm::testing
