// What every per-rate equaliser model class shares: the parameter table, construction from the
// embedded tables, and the glue from the base's RunControl / ProcessBlock to the generated
// control stage and block routine. The model classes (CHalvornAmp_BrackwenEQ*.h) are thin
// wrappers that pick their rate's tables and routines; the high-rate variants reuse this.
#pragma once

#include "AmpCodeContext.h"
#include "CHalvornAmp.h"
#include "CHalvornAmpParameter.h"
#include "EqTables.h"

namespace HalvornEq
{

extern const AmpParameterDescriptor kParameterTable[kNumParameters];

// Model construction after the base constructor: inflates the nine tables into buffers 3, 4, 5,
// 7, 8, 9, 10, 12 and 13 (each must inflate to exactly its size in piSizes: kTableSize44, 88 or
// 176) and builds the 27 parameter records. A table that fails leaves its buffer empty, which the
// routines below treat as "no circuit" (silence), so a model never runs on garbage. Returns true
// when every table inflated; otherwise *piFailedTable (when given) names the first that did not.
bool SetupEqModel(CHalvornAmp& xModel, const EqTableBlob* pTables, int64_t llSampleRate,
                  const int* piSizes = kTableSize44, int* piFailedTable = nullptr);
// What the model classes' constructors run: SetupEqModel, and when a table does not inflate the
// records are destroyed again and std::runtime_error is thrown, so the rig bay leaves the model
// out, reports it and the engine falls back to the 44.1 kHz model.
void BuildEqModel(CHalvornAmp& xModel, const EqTableBlob* pTables, int64_t llSampleRate, const int* piSizes,
                  const char* pszModelName);
// Destroys the parameter records made by SetupEqModel.
void TeardownEqModel(CHalvornAmp& xModel);

// True when all nine tables are present at their exact sizes (piSizes: kTableSize44, 88 or 176).
bool EqModelTablesPresent(CHalvornAmp& xModel, const int* piSizes = kTableSize44);

// The bodies of RunControl and ProcessBlock of every rate's model; piSizes as above.
void EqModelRunControl(CHalvornAmp& xModel, bool bChanged, int iSideChainCount, int iControlArg, int iSteps,
                       int iEngineValue, void* pEngineData, void (*pfnControl)(AmpCodeContext&),
                       const int* piSizes = kTableSize44);
void EqModelProcessBlock(CHalvornAmp& xModel, float** ppfIn, float** ppfOut, int iFrames, bool bMonoInput,
                         bool bMixDown, float** ppfSideChain, int iSideChainCount, int iEngineValue,
                         void* pEngineData, int iSubBlockOffset, void (*pfnStage)(AmpCodeContext&),
                         const int* piSizes = kTableSize44);

// The generated routines of the 44.1 and 48 kHz models, on a filled context.
void ControlStage44(AmpCodeContext& xContext);
void ControlStage48(AmpCodeContext& xContext);
void ProcessStage44(AmpCodeContext& xContext);
void ProcessStage48(AmpCodeContext& xContext);
// The higher rates run the same control stage as their family (44.1: 88.2 and 176.4 kHz; 48: 96
// and 192 kHz) and the same block routine with their rate constants and block-state layout.
void ProcessStage88(AmpCodeContext& xContext);
void ProcessStage96(AmpCodeContext& xContext);
void ProcessStage176(AmpCodeContext& xContext);
void ProcessStage192(AmpCodeContext& xContext);

}  // namespace HalvornEq
