// tarmelin-cli: the tag cleaner on the command line.
#include <malloc.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"

int main(int argc, char** argv) {
  // A big page is read and cleaned on all cores, each allocating millions of
  // lines: growing the heaps in large steps keeps the threads from queueing
  // on the kernel's memory map lock.
  mallopt(M_TOP_PAD, 64 << 20);
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return tarmelin::cli::Main(args, std::cin, std::cout, std::cerr, tarmelin::cli::StderrProgress());
}
