#pragma once
// Keys handed to a console one at a time, with a hook that runs before each request: the tests
// check the terminal's state there, between two keys.
#include <deque>
#include <functional>

#include "console/key_source.h"
#include "console/keys.h"

namespace grelm::testing {

class CheckedKeys : public KeySource {
 public:
  std::function<void()> beforeEachKey;
  std::deque<Key> keys;

  KeyEvent Next() override {
    if (beforeEachKey) beforeEachKey();
    if (keys.empty()) return {KeyEvent::Status::EndOfInput, {}};
    Key key = keys.front();
    keys.pop_front();
    return {KeyEvent::Status::Key, key};
  }
};

}  // namespace grelm::testing
