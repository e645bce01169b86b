// scoreviewfixture.h: the shared score-window fixture under its older name.
#pragma once
#include "../shared/scorewindowtesting.h"
namespace scoreviewfixture = scorewindowtesting;
