// The start-up and memory reference for the benchmark: a bare C++ program that prints one line.
// With any argument it then waits for a line on standard input, so that its peak resident
// memory can be read while it is still alive.
#include <iostream>

int main(int argc, char**) {
  std::cout << "bare C++ program: one line" << std::endl;
  if (argc > 1) std::cin.get();
  return 0;
}
