#include <gtest/gtest.h>

TEST(Unit1, Builds) {}
