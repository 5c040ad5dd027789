// The project of fake_project.h as a test fixture.
#pragma once

#include <gtest/gtest.h>

#include "fake_project.h"

namespace pelvane::testing {

class ProjectTest : public ::testing::Test, public FakeProject {};

}  // namespace pelvane::testing
