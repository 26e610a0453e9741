/*
 * Defines the one construction counter that all CTestRigBay objects share.
 */
#include "TestGainModel.h"

int enginetest::CTestRigBay::s_iConstructed = 0;
