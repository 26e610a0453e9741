// The engine factories through which the instance factory makes the engine of a new instance:
// CreateEngine for the single-model engine, CreateEngineMulti for the multi-module engine. The
// engine library registers its constructors once (RegisterEngineFactories) before the first
// instance is made; the factories construct with the three arguments unchanged, and a failing
// constructor's error passes through, so no half-built engine is ever returned.
#pragma once

#include <cstdint>

class CHalvornEngine;
struct PluginFormatSettings;

using HalvornEngineFactory = CHalvornEngine* (*)(int32_t iFirst, PluginFormatSettings* pFormatSettings, int32_t iSecond);

// Installs the engine constructors (either may be null). Later calls replace earlier ones.
void RegisterEngineFactories(HalvornEngineFactory pCreateEngine, HalvornEngineFactory pCreateEngineMulti);

// A new single-model engine, or null when none is registered.
CHalvornEngine* CreateEngine(int32_t iFirst, PluginFormatSettings* pFormatSettings, int32_t iSecond);
// A new multi-module engine, or null when none is registered.
CHalvornEngine* CreateEngineMulti(int32_t iFirst, PluginFormatSettings* pFormatSettings, int32_t iSecond);
