/*
 * Checks only that a TVyr4xBasic constructs and destroys without failing.
 */
#include "lib/basic/vyr4x_basic.h"

#include <gtest/gtest.h>

TEST(TVyr4xBasic, Constructs) { vyr4::TVyr4xBasic basic; SUCCEED(); }
