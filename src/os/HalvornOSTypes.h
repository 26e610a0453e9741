// Value types and handles that cross the OS provider interface. Every subsystem that calls the
// provider sees these; none of them holds a platform object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A window's frame in global screen coordinates (vertical axis up, so top = bottom + height).
struct WindowFrame {
    int32_t m_iLeft = 0;
    int32_t m_iTop = 0;
    int32_t m_iBottom = 0;
    int32_t m_iHeight = 0;
    int32_t m_iWidth = 0;
};

// The size of one screen (or of its visible part).
struct ScreenSize {
    int32_t m_iWidth = 0;
    int32_t m_iHeight = 0;
};

// What a run-loop timer calls on each firing. The record belongs to the caller and must stay at
// the same address from StartTimer until StopTimer has returned; the timer keeps only its address.
struct TimerCallback {
    void (*m_pFunction)(void* pContext) = nullptr;
    void* m_pContext = nullptr;
};

// Opaque handles; null means none.
using HalvornThreadHandle = void*;
using HalvornTimerHandle = void*;
using HalvornAuthorization = void*;
using HalvornImageHandle = void*;
using HalvornViewHandle = void*;
using HalvornNamedHandle = void*;
using HalvornDialogHandle = void*;
using HalvornLibraryHandle = void*;

// The function a thread runs.
using HalvornThreadFunction = void* (*)(void* pArgument);

using HalvornByteVector = std::vector<uint8_t>;
using HalvornStringList = std::vector<std::string>;

// Plug-in format codes; they select plug-in folders and bundle extensions.
namespace HalvornPluginFormat {
constexpr int32_t kVST = 0;
constexpr int32_t kQLX = 1;
constexpr int32_t kAudioUnit = 2;
constexpr int32_t kApplication = 6;
constexpr int32_t kVST3 = 7;
constexpr int32_t kAAX = 8;
constexpr int32_t kUAD2 = 9;
}  // namespace HalvornPluginFormat

// Result codes of MoveToTrash and CopyFolderTree.
namespace HalvornFileResult {
constexpr int kDone = 0;
constexpr int kSourceMissing = 1;
constexpr int kDestinationExists = 2;
constexpr int kFailed = 3;
}  // namespace HalvornFileResult

class CHalvornFileInfo;
class CHalvornFileDialogRequest;
