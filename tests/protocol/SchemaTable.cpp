/*
 * Holds the reference schema as a single text constant, tagged line by line in the manner of
 * DumpGeneratedFiles, but not as a byte-for-byte copy of its output. All P lines stand together at
 * the top here, while the dump puts each file's content straight after its P line. Import lists
 * are not sorted here, and many types are written relative to their scope, such as Compression
 * where the dump gives Halvorn.Data.Chunk.HostChunk.Compression. A comparison of the two therefore
 * has to allow for line order, import order and short type names.
 */
#include "SchemaTable.h"

// Every protocol schema of the system as its message formats define it: files with their
// packages and imports, messages with their fields (number, label, type, oneof), reserved
// numbers, and enums with their values. "*" as a value name stands for a value whose name the
// format leaves to us (only the number is binding).

namespace HalvornTest {

// Columns are separated by single spaces and import names by commas without spaces. In "F
// Halvorn.Interface.OSD.ServerMsg undo_redo 27 single UndoRedo msg" they are message, field,
// number, label, type and oneof; the oneof column is left out for other fields. File and package
// names can differ: Halvorn.File.ProgramFile.proto has package Halvorn.File.Default. Unused
// numbers get an R line only if reserved, so MixingWeft has none for 1 and 2. The raw literal
// starts with a line break, so its first line is empty. A namespace-scope const is visible to
// other source files only if already declared extern.
const char* const kSchemaTable = R"TABLE(
P Halvorn.Data.General.proto Halvorn.Data.General -
P Halvorn.Data.Chunk.proto Halvorn.Data.Chunk Halvorn.Data.General.proto,Halvorn.Data.PluginInfo.proto,Halvorn.Data.Snapshot.proto,Halvorn.Data.Midi.proto,Halvorn.Data.HybridPlatformExtensions.proto,Halvorn.Data.PluginSettings.proto,Halvorn.Data.LockedState.proto
P Halvorn.Data.Snapshot.proto Halvorn.Data.Snapshot Halvorn.Data.ProcessState.proto
P Halvorn.Data.UndoRedo.proto Halvorn.Data.UndoRedo Halvorn.Data.Snapshot.proto
P Halvorn.Data.PluginSettings.proto Halvorn.Data.PluginSettings google/protobuf/any.proto
P Halvorn.Data.LockedState.proto Halvorn.Data.LockedState -
P Halvorn.Data.HybridPlatformExtensions.proto Halvorn.Data.HybridPlatformExtensions -
P Halvorn.Data.Configurations.proto Halvorn.Data.Configurations google/protobuf/any.proto
P Halvorn.Data.VST3Persistence.proto Halvorn.Data.VST3Persistence -
P Halvorn.Data.PatchForwardNode.proto Halvorn.Data.PatchForwardNode -
P Halvorn.Data.Multistate.proto Halvorn.Data.Multistate Halvorn.Data.LegacyPreset.proto
P Halvorn.File.ProgramFile.proto Halvorn.File.Default Halvorn.File.LegacyPreset.proto
P Halvorn.Data.ProcessState.proto Halvorn.Data.ProcessState google/protobuf/any.proto,Halvorn.Data.Qlx.proto,Halvorn.Data.ParameterMapping.proto,Halvorn.Data.PatchForwardNode.proto
P Halvorn.Data.Preset.proto Halvorn.Data.Preset Halvorn.Data.PluginInfo.proto,Halvorn.Data.ProcessState.proto
P Halvorn.File.QRB.proto Halvorn.File.QRB Halvorn.Data.General.proto,google/protobuf/any.proto
P Halvorn.File.PresetTextProxy.proto Halvorn.File.PresetTextProxy Halvorn.Data.General.proto,google/protobuf/any.proto,Halvorn.Data.Preset.proto,Halvorn.File.QRB.proto
P Halvorn.Data.LegacyPreset.proto Halvorn.Data.LegacyPreset Halvorn.Data.Qlx.proto,google/protobuf/struct.proto
P Halvorn.File.LegacyPreset.proto Halvorn.File.LegacyPreset Halvorn.Data.LegacyPreset.proto
P Halvorn.Data.Qlx.proto Halvorn.Data.Qlx -
P Halvorn.Data.ParameterMapping.proto Halvorn.Data.ParameterMapping Halvorn.Data.PluginInfo.proto
P Halvorn.Data.LoadedSubplugin.proto Halvorn.Data.LoadedSubplugin -
P Halvorn.Data.AvailableSubplugins.proto Halvorn.Data.AvailableSubplugins -
P Halvorn.Data.MixingWeft.proto Halvorn.Data.MixingWeft Halvorn.Data.Configurations.proto
P Halvorn.Data.Weft.proto Halvorn.Data.Weft -
P Halvorn.Data.PluginInfo.proto Halvorn.Data.PluginInfo -
P Halvorn.Data.Midi.proto Halvorn.Data.Midi Halvorn.File.MidiCC.proto
P Halvorn.File.MidiCC.proto Halvorn.File.MidiCC -
P Halvorn.File.MidiQRE.proto Halvorn.File.MidiQRE -
P Halvorn.File.QRC.proto Halvorn.File.QRC -
P Halvorn.HW.USB.proto Halvorn.HW.USB -
P Halvorn.Interface.Hub.proto Halvorn.Interface.Hub google/protobuf/any.proto
P Halvorn.Command.Plugin.proto Halvorn.Command.Plugin Halvorn.Data.LegacyPreset.proto
P Halvorn.Command.Plugin.UpdatedSubPlugin.proto Halvorn.Command.Plugin -
P Halvorn.Command.Plugin.UpdatedSubPluginBypass.proto Halvorn.Command.Plugin -
P Halvorn.Command.Plugin.SubPluginLoadedPreset.proto Halvorn.Command.Plugin -
P Halvorn.Command.Plugin.PresetChanged.proto Halvorn.Command.Plugin -
P Halvorn.Command.Plugin.LoadedSubpluginRequest.proto Halvorn.Command.Plugin -
P Halvorn.Command.Plugin.AvailableSubpluginsRequest.proto Halvorn.Command.Plugin -
P Halvorn.Command.Plugin.SetProcessState.proto Halvorn.Command.Plugin Halvorn.Data.ProcessState.proto
P Halvorn.Command.Plugin.SetDefaultValuesFromChunk.proto Halvorn.Command.Plugin -
P Halvorn.Command.Plugin.DefaultProgram.proto Halvorn.Command.Plugin Halvorn.Data.LegacyPreset.proto
P Halvorn.Command.Plugin.CopiedSnapshot.proto Halvorn.Command.Plugin -
P Halvorn.Command.Plugin.SetupStreamingGUI.proto Halvorn.Command.Plugin Halvorn.Data.Qlx.proto
P Halvorn.Command.Plugin.ParameterMapping.proto Halvorn.Command.Plugin.ParameterMapping -
P Halvorn.Command.Plugin.PrintParam.proto Halvorn.Command.Plugin -
P Halvorn.Command.Plugin.SetQLXMetadata.proto Halvorn.Command.Plugin -
P Halvorn.Interface.DAWControl.proto Halvorn.Interface.DAWControl google/protobuf/wrappers.proto
P Halvorn.Data.Log.proto Halvorn.Data.Log Halvorn.Data.Probe.proto
P Halvorn.Command.Plugin.LoadedIRRequest.proto Halvorn.Command.Plugin -
P Halvorn.Command.Plugin.LoadedIR.proto Halvorn.Command.Plugin -
P Halvorn.Command.Plugin.OrvaneData.proto Halvorn.Command.Plugin Halvorn.Data.IRData.proto
P Halvorn.Data.Probe.proto Halvorn.Data.Probe google/protobuf/any.proto
P Halvorn.Command.Plugin.Probe.proto Halvorn.Command.Plugin Halvorn.Data.Probe.proto
P Halvorn.Data.Process.proto Halvorn.Data.Process -
P Halvorn.Command.Plugin.SetPatchNodes.proto Halvorn.Command.Plugin Halvorn.Data.PatchForwardNode.proto
P Halvorn.Command.Plugin.LoadSubplugin.proto Halvorn.Command.Plugin -
P Halvorn.Command.Plugin.LinkParameterToHostPlugin.proto Halvorn.Command.Plugin Halvorn.Data.ProcessState.proto
P Halvorn.Command.Plugin.DecodeQRBFile.proto Halvorn.Command.Plugin Halvorn.Data.Preset.proto,Halvorn.File.QRB.proto
P Halvorn.Command.Plugin.ProjectSpecificData.proto Halvorn.Command.Plugin google/protobuf/any.proto
P Halvorn.Command.Plugin.Weft.proto Halvorn.Command.Plugin Halvorn.Data.Weft.proto
P Halvorn.Command.Plugin.SetupMacroControl.proto Halvorn.Command.Plugin Halvorn.Data.Weft.proto
P Halvorn.Test.Case.proto Halvorn.Test -
P Halvorn.Test.Suite.proto Halvorn.Test Halvorn.Test.Case.proto
P Halvorn.Data.Test.proto Halvorn.Data.Test Halvorn.Data.LegacyPreset.proto,Halvorn.Data.Process.proto,Halvorn.Data.Preset.proto
P Halvorn.Command.TestTool.proto Halvorn.Command.TestTool -
P Halvorn.Interface.OSD.proto Halvorn.Interface.OSD Halvorn.Command.Plugin.proto,Halvorn.Data.PluginInfo.proto
P Halvorn.File.MXMap.proto Halvorn.File.MXMap google/protobuf/wrappers.proto,Halvorn.Data.Qlx.proto,Halvorn.File.QRC.proto
P Halvorn.File.PluginInfo.proto Halvorn.File.PluginInfo Halvorn.Data.PluginInfo.proto,Halvorn.Data.General.proto,Halvorn.Data.Build.proto
P Halvorn.Data.Build.proto Halvorn.Data.Build google/protobuf/timestamp.proto
P Halvorn.Data.Litium.proto Halvorn.Data.Litium -
P Halvorn.Data.WeftChunk.proto Halvorn.Data.WeftChunk Halvorn.Data.Weft.proto
P Halvorn.Data.TimbreworkChunk.proto Halvorn.Data.TimbreworkChunk -
P Halvorn.Data.DorvikExciterChunk.proto Halvorn.Data.DorvikExciterChunk -
P Halvorn.Data.StripControlPIChunk.proto Halvorn.Data.StripControlPIChunk -
P Halvorn.Data.MosaicChunk.proto Halvorn.Data.MosaicChunk -
P Halvorn.Data.QuillonChunk.proto Halvorn.Data.QuillonChunk -
P Halvorn.Data.VoltrixChunk.proto Halvorn.Data.VoltrixChunk -
P Halvorn.Data.RigBayChunk.proto Halvorn.Data.RigBayChunk -
P Halvorn.Data.IRData.proto Halvorn.Data.IRData -
P Halvorn.Data.OrvaneChunk.proto Halvorn.Data.OrvaneChunk -
M Halvorn.Data.General.VersionNumber
F Halvorn.Data.General.VersionNumber major 1 single int32
F Halvorn.Data.General.VersionNumber minor 2 single int32
F Halvorn.Data.General.VersionNumber patch 3 single int32
M Halvorn.Data.Chunk.HostChunk
F Halvorn.Data.Chunk.HostChunk identifier 1 single string
F Halvorn.Data.Chunk.HostChunk chunk_version_number 2 single Halvorn.Data.General.VersionNumber
F Halvorn.Data.Chunk.HostChunk data_compression 3 single Compression
F Halvorn.Data.Chunk.HostChunk data_format 4 single Format
F Halvorn.Data.Chunk.HostChunk data 5 single bytes
F Halvorn.Data.Chunk.HostChunk uuid 6 single string
E Halvorn.Data.Chunk.HostChunk.Compression HOST_CHUNK_INTERNAL_COMPRESSION_NONE 0
E Halvorn.Data.Chunk.HostChunk.Compression HOST_CHUNK_INTERNAL_COMPRESSION_ZSTANDARD 1
E Halvorn.Data.Chunk.HostChunk.Format HOST_CHUNK_INTERNAL_FORMAT_PROTOBUF 0
M Halvorn.Data.Chunk.InternalChunk
F Halvorn.Data.Chunk.InternalChunk active_plugin_state 1 single int32
F Halvorn.Data.Chunk.InternalChunk states 2 repeated Halvorn.Data.Snapshot.Snapshot
F Halvorn.Data.Chunk.InternalChunk visited 3 repeated bool
F Halvorn.Data.Chunk.InternalChunk plugin_settings 4 single Halvorn.Data.PluginSettings.PluginSettings
F Halvorn.Data.Chunk.InternalChunk plugin_metadata 5 single Halvorn.Data.PluginInfo.PluginMetadata
F Halvorn.Data.Chunk.InternalChunk midi 6 single Halvorn.Data.Midi.Midi
F Halvorn.Data.Chunk.InternalChunk hybrid_platform_extensions 7 single Halvorn.Data.HybridPlatformExtensions.HybridPlatformExtensions
F Halvorn.Data.Chunk.InternalChunk locked_state 8 single Halvorn.Data.LockedState.LockedState
M Halvorn.Data.Snapshot.Snapshot
F Halvorn.Data.Snapshot.Snapshot process_state 1 single Halvorn.Data.ProcessState.ProcessState
F Halvorn.Data.Snapshot.Snapshot preset_uuid 2 single string
M Halvorn.Data.UndoRedo.UndoRedo
F Halvorn.Data.UndoRedo.UndoRedo multistate_index 1 single int32
F Halvorn.Data.UndoRedo.UndoRedo snapshot 2 single Halvorn.Data.Snapshot.Snapshot
M Halvorn.Data.PluginSettings.PluginSettings
F Halvorn.Data.PluginSettings.PluginSettings project_specific 1 single google.protobuf.Any
F Halvorn.Data.PluginSettings.PluginSettings window_size_x 3 single int32
F Halvorn.Data.PluginSettings.PluginSettings window_size_y 4 single int32
F Halvorn.Data.PluginSettings.PluginSettings show_south_panel 5 single bool
F Halvorn.Data.PluginSettings.PluginSettings show_west_panel 6 single bool
F Halvorn.Data.PluginSettings.PluginSettings show_east_panel 7 single bool
F Halvorn.Data.PluginSettings.PluginSettings extended_features_meter_layout 8 repeated ExtendedFeaturesMeterLayout
F Halvorn.Data.PluginSettings.PluginSettings sweetspot_meter_calibrate_input_unclicked 9 single bool
M Halvorn.Data.PluginSettings.ExtendedFeaturesMeterLayout
F Halvorn.Data.PluginSettings.ExtendedFeaturesMeterLayout name 1 single string
F Halvorn.Data.PluginSettings.ExtendedFeaturesMeterLayout value 2 single int32
M Halvorn.Data.LockedState.LockedState
F Halvorn.Data.LockedState.LockedState locked_plugin_parameters 1 repeated int32
F Halvorn.Data.LockedState.LockedState locked_extended_features_parameters 2 repeated int32
M Halvorn.Data.HybridPlatformExtensions.HybridPlatformExtensions
F Halvorn.Data.HybridPlatformExtensions.HybridPlatformExtensions track_number 1 single int32
F Halvorn.Data.HybridPlatformExtensions.HybridPlatformExtensions track_name 2 single string
F Halvorn.Data.HybridPlatformExtensions.HybridPlatformExtensions chunk_type 3 single int32
F Halvorn.Data.HybridPlatformExtensions.HybridPlatformExtensions favourite_track 4 single bool
F Halvorn.Data.HybridPlatformExtensions.HybridPlatformExtensions favourite_limited_tracks 5 repeated string
F Halvorn.Data.HybridPlatformExtensions.HybridPlatformExtensions main_out_volume_selected 6 single bool
F Halvorn.Data.HybridPlatformExtensions.HybridPlatformExtensions main_out_volume_uuid 7 single string
M Halvorn.Data.Configurations.FFT
F Halvorn.Data.Configurations.FFT blocksize 1 single int32
F Halvorn.Data.Configurations.FFT channel_conf 2 single int32
F Halvorn.Data.Configurations.FFT fft_mode 3 single int32
F Halvorn.Data.Configurations.FFT tilt_mode 4 single int32
F Halvorn.Data.Configurations.FFT fft_smooth 5 single int32
M Halvorn.Data.VST3Persistence.State
F Halvorn.Data.VST3Persistence.State Component 1 single bytes
F Halvorn.Data.VST3Persistence.State Controller 2 single bytes
M Halvorn.Data.PatchForwardNode.PatchForwardNode
F Halvorn.Data.PatchForwardNode.PatchForwardNode modules_to_use_output_from 1 repeated int32
F Halvorn.Data.PatchForwardNode.PatchForwardNode is_output 2 single bool
F Halvorn.Data.PatchForwardNode.PatchForwardNode module_id 3 single int32
M Halvorn.Data.Multistate.Multistate
F Halvorn.Data.Multistate.Multistate AssetType 1 single string
F Halvorn.Data.Multistate.Multistate FileFormatVersion 2 single int32
F Halvorn.Data.Multistate.Multistate PresetList 3 repeated Halvorn.Data.LegacyPreset.Preset
F Halvorn.Data.Multistate.Multistate SharedData 4 map string,string
F Halvorn.Data.Multistate.Multistate Color 5 single int32
F Halvorn.Data.Multistate.Multistate Collection 6 single string
F Halvorn.Data.Multistate.Multistate MultistateImage 7 single bytes
F Halvorn.Data.Multistate.Multistate MultistateDefault 8 single bool
M Halvorn.File.Default.Program
F Halvorn.File.Default.Program preset 1 single Halvorn.File.LegacyPreset.PresetFile
F Halvorn.File.Default.Program priority 2 single int32
F Halvorn.File.Default.Program uuid 3 single string
M Halvorn.File.Default.ProgramFile
F Halvorn.File.Default.ProgramFile programs 1 repeated Program
F Halvorn.File.Default.ProgramFile version 2 single int32
M Halvorn.Data.ProcessState.ProcessState
F Halvorn.Data.ProcessState.ProcessState project_specific 1 single google.protobuf.Any
F Halvorn.Data.ProcessState.ProcessState process_details 2 single ProcessDetails
F Halvorn.Data.ProcessState.ProcessState extended_features 3 single ExtendedFeatures
M Halvorn.Data.ProcessState.ProcessDetails
F Halvorn.Data.ProcessState.ProcessDetails parameters 1 repeated Parameter
F Halvorn.Data.ProcessState.ProcessDetails qlx_host_details 2 single QlxHostDetails
F Halvorn.Data.ProcessState.ProcessDetails stored_state 3 single bytes
F Halvorn.Data.ProcessState.ProcessDetails num_params 4 single int32
F Halvorn.Data.ProcessState.ProcessDetails bypass 5 single bool
F Halvorn.Data.ProcessState.ProcessDetails active_program 6 single int32
F Halvorn.Data.ProcessState.ProcessDetails translated_from_old_format 7 single bool
F Halvorn.Data.ProcessState.ProcessDetails smooth_bypass 8 single bool
F Halvorn.Data.ProcessState.ProcessDetails parameter_mapping_details 9 single ParameterMappingDetails
M Halvorn.Data.ProcessState.Parameter
F Halvorn.Data.ProcessState.Parameter index 1 single int32
F Halvorn.Data.ProcessState.Parameter value 2 single float
F Halvorn.Data.ProcessState.Parameter name 3 single string
M Halvorn.Data.ProcessState.QlxHostDetails
F Halvorn.Data.ProcessState.QlxHostDetails sub_plugins 1 repeated SubPlugin
F Halvorn.Data.ProcessState.QlxHostDetails external_parameters 2 repeated ExternalParameter
F Halvorn.Data.ProcessState.QlxHostDetails collection_id 3 single Halvorn.Data.Qlx.Collection
F Halvorn.Data.ProcessState.QlxHostDetails signal_chain_info 4 single SignalChainInfo
M Halvorn.Data.ProcessState.SubPlugin
F Halvorn.Data.ProcessState.SubPlugin subplugin_index 1 single int32
F Halvorn.Data.ProcessState.SubPlugin pagetable 2 single string
F Halvorn.Data.ProcessState.SubPlugin plugin_id 3 single string
F Halvorn.Data.ProcessState.SubPlugin subplugin_chunk 4 single bytes
M Halvorn.Data.Preset.Preset
F Halvorn.Data.Preset.Preset plugin_metadata 1 single Halvorn.Data.PluginInfo.PluginMetadata
F Halvorn.Data.Preset.Preset preset_metadata 2 single PresetMetadata
F Halvorn.Data.Preset.Preset process_state 3 single Halvorn.Data.ProcessState.ProcessState
F Halvorn.Data.Preset.Preset add_automatically 4 single bool
M Halvorn.Data.Preset.PresetMetadata
F Halvorn.Data.Preset.PresetMetadata uuid 1 single string
F Halvorn.Data.Preset.PresetMetadata name 2 single string
F Halvorn.Data.Preset.PresetMetadata description 4 single string
F Halvorn.Data.Preset.PresetMetadata collection 5 single string
F Halvorn.Data.Preset.PresetMetadata rank 6 single float
F Halvorn.Data.Preset.PresetMetadata color 8 single PresetMetadata.Color
F Halvorn.Data.Preset.PresetMetadata image_key 9 single string
F Halvorn.Data.Preset.PresetMetadata tags 10 repeated string
F Halvorn.Data.Preset.PresetMetadata short_description 11 single string
F Halvorn.Data.Preset.PresetMetadata creator 12 single string
F Halvorn.Data.Preset.PresetMetadata category 13 single PresetMetadata.Category
F Halvorn.Data.Preset.PresetMetadata pinned 14 single bool
R Halvorn.Data.Preset.PresetMetadata 3
R Halvorn.Data.Preset.PresetMetadata 7
E Halvorn.Data.Preset.PresetMetadata.Category PRESET_METADATA_CATEGORY_NONE 0
E Halvorn.Data.Preset.PresetMetadata.Category PRESET_METADATA_CATEGORY_VOCALS 1
E Halvorn.Data.Preset.PresetMetadata.Category PRESET_METADATA_CATEGORY_DRUMS 2
E Halvorn.Data.Preset.PresetMetadata.Category PRESET_METADATA_CATEGORY_BEATS 3
E Halvorn.Data.Preset.PresetMetadata.Category PRESET_METADATA_CATEGORY_GUITARS 4
E Halvorn.Data.Preset.PresetMetadata.Category PRESET_METADATA_CATEGORY_KEYS 5
E Halvorn.Data.Preset.PresetMetadata.Category PRESET_METADATA_CATEGORY_CREATIVE 6
E Halvorn.Data.Preset.PresetMetadata.Category PRESET_METADATA_CATEGORY_MIX_BUS 7
E Halvorn.Data.Preset.PresetMetadata.Category PRESET_METADATA_CATEGORY_SENDS 8
E Halvorn.Data.Preset.PresetMetadata.Category PRESET_METADATA_CATEGORY_MASTERING 9
E Halvorn.Data.Preset.PresetMetadata.Color PRESET_METADATA_COLOR_GREY 0
E Halvorn.Data.Preset.PresetMetadata.Color PRESET_METADATA_COLOR_BLUE 1
E Halvorn.Data.Preset.PresetMetadata.Color PRESET_METADATA_COLOR_GREEN 2
E Halvorn.Data.Preset.PresetMetadata.Color PRESET_METADATA_COLOR_YELLOW 3
E Halvorn.Data.Preset.PresetMetadata.Color PRESET_METADATA_COLOR_RED 4
M Halvorn.File.QRB.QRB
F Halvorn.File.QRB.QRB identifier 1 single string
F Halvorn.File.QRB.QRB preset_version_number 2 single Halvorn.Data.General.VersionNumber
F Halvorn.File.QRB.QRB preset_data_compression 3 single QRB.Compression
F Halvorn.File.QRB.QRB preset_data_format 4 single QRB.Format
F Halvorn.File.QRB.QRB preset_data 5 single bytes
F Halvorn.File.QRB.QRB image_data 6 single google.protobuf.Any
E Halvorn.File.QRB.QRB.Compression QRB_INTERNAL_COMPRESSION_NONE 0
E Halvorn.File.QRB.QRB.Compression QRB_INTERNAL_COMPRESSION_ZSTANDARD 1
E Halvorn.File.QRB.QRB.Format QRB_INTERNAL_FORMAT_PROTOBUF 0
M Halvorn.Data.LegacyPreset.Preset
F Halvorn.Data.LegacyPreset.Preset Description 1 single string
F Halvorn.Data.LegacyPreset.Preset Category 2 single int32
F Halvorn.Data.LegacyPreset.Preset ImageChecksum 3 single string
F Halvorn.Data.LegacyPreset.Preset ParameterData 5 single ParameterData
F Halvorn.Data.LegacyPreset.Preset ExtendedFeaturesParameterData 6 single ExtendedFeaturesParameterData
F Halvorn.Data.LegacyPreset.Preset PluginID 7 single string
F Halvorn.Data.LegacyPreset.Preset PluginName 8 single string
F Halvorn.Data.LegacyPreset.Preset PluginVersion 9 single string
F Halvorn.Data.LegacyPreset.Preset PresetName 10 single string
F Halvorn.Data.LegacyPreset.Preset ProcessedSoundLink 11 single string
F Halvorn.Data.LegacyPreset.Preset Rank 12 single float
F Halvorn.Data.LegacyPreset.Preset Tags 13 repeated string
F Halvorn.Data.LegacyPreset.Preset Color 14 single int32
F Halvorn.Data.LegacyPreset.Preset Collection 15 single string
F Halvorn.Data.LegacyPreset.Preset UUID 16 single string
F Halvorn.Data.LegacyPreset.Preset UnprocessedSoundLink 17 single string
F Halvorn.Data.LegacyPreset.Preset NumberOfParameters 18 single int32
F Halvorn.Data.LegacyPreset.Preset NumberOfPrograms 19 single int32
F Halvorn.Data.LegacyPreset.Preset StoredState 20 single bytes
F Halvorn.Data.LegacyPreset.Preset parameters 21 repeated Parameter
F Halvorn.Data.LegacyPreset.Preset submodules 22 repeated Submodule
F Halvorn.Data.LegacyPreset.Preset external_parameters 23 repeated ExternalParameter
F Halvorn.Data.LegacyPreset.Preset extended_features 24 repeated Parameter
F Halvorn.Data.LegacyPreset.Preset type 25 single string
F Halvorn.Data.LegacyPreset.Preset program_number 26 single int32
F Halvorn.Data.LegacyPreset.Preset sub_system_collection 27 single Halvorn.Data.Qlx.Collection
M Halvorn.Data.LegacyPreset.Parameter
F Halvorn.Data.LegacyPreset.Parameter Index 1 single int32
F Halvorn.Data.LegacyPreset.Parameter Value 2 single float
F Halvorn.Data.LegacyPreset.Parameter Name 3 single string
M Halvorn.Data.LegacyPreset.Submodule
F Halvorn.Data.LegacyPreset.Submodule CustomNames 1 single CustomNames
F Halvorn.Data.LegacyPreset.Submodule MapFile 2 single string
F Halvorn.Data.LegacyPreset.Submodule PluginID 3 single string
F Halvorn.Data.LegacyPreset.Submodule PluginName 4 single string
F Halvorn.Data.LegacyPreset.Submodule SubPlugIndex 5 single int32
F Halvorn.Data.LegacyPreset.Submodule chunk 6 single bytes
M Halvorn.Data.LegacyPreset.ParameterData
F Halvorn.Data.LegacyPreset.ParameterData Parameters 1 repeated google.protobuf.ListValue
F Halvorn.Data.LegacyPreset.ParameterData Submodules 2 repeated google.protobuf.Struct
F Halvorn.Data.LegacyPreset.ParameterData ExternalParameters 3 repeated google.protobuf.ListValue
F Halvorn.Data.LegacyPreset.ParameterData Type 4 single string
M Halvorn.Data.LegacyPreset.PresetMetadata
F Halvorn.Data.LegacyPreset.PresetMetadata uuid 1 single string
F Halvorn.Data.LegacyPreset.PresetMetadata user_preset 2 single bool
F Halvorn.Data.LegacyPreset.PresetMetadata name 3 single string
F Halvorn.Data.LegacyPreset.PresetMetadata description 4 single string
F Halvorn.Data.LegacyPreset.PresetMetadata collection 5 single string
F Halvorn.Data.LegacyPreset.PresetMetadata rank 6 single float
F Halvorn.Data.LegacyPreset.PresetMetadata category 7 single int32
F Halvorn.Data.LegacyPreset.PresetMetadata color 8 single int32
F Halvorn.Data.LegacyPreset.PresetMetadata tags 9 repeated string
M Halvorn.Data.LegacyPreset.PluginPresetList
F Halvorn.Data.LegacyPreset.PluginPresetList plugin_id 1 single string
F Halvorn.Data.LegacyPreset.PluginPresetList selected_in_plugin_uuid 2 single string
F Halvorn.Data.LegacyPreset.PluginPresetList presets 3 repeated PresetMetadata
M Halvorn.File.LegacyPreset.PresetFile
F Halvorn.File.LegacyPreset.PresetFile AssetType 1 single string
F Halvorn.File.LegacyPreset.PresetFile FileFormatVersion 2 single int32
F Halvorn.File.LegacyPreset.PresetFile PresetList 3 repeated Halvorn.Data.LegacyPreset.Preset
F Halvorn.File.LegacyPreset.PresetFile SharedData 4 map string,string
F Halvorn.File.LegacyPreset.PresetFile Color 5 single int32
F Halvorn.File.LegacyPreset.PresetFile Collection 6 single string
M Halvorn.Data.ParameterMapping.ParameterMappingInfo
F Halvorn.Data.ParameterMapping.ParameterMappingInfo macro_parameters 1 repeated Macro
M Halvorn.Data.ParameterMapping.Macro
F Halvorn.Data.ParameterMapping.Macro macro_id 1 single int32
F Halvorn.Data.ParameterMapping.Macro macro_order 2 single int32
F Halvorn.Data.ParameterMapping.Macro processing_info 3 single MacroProcessingInfo
F Halvorn.Data.ParameterMapping.Macro metadata 4 single MacroMetadata
M Halvorn.Data.ParameterMapping.MacroFollowerMapping
F Halvorn.Data.ParameterMapping.MacroFollowerMapping module_id 1 single int32
F Halvorn.Data.ParameterMapping.MacroFollowerMapping follower_param 2 single int32
F Halvorn.Data.ParameterMapping.MacroFollowerMapping mapping_points 3 repeated FollowerMappingPoint
F Halvorn.Data.ParameterMapping.MacroFollowerMapping mapping_mode 4 single FollowerMappingMode
F Halvorn.Data.ParameterMapping.MacroFollowerMapping is_unlinked 5 single bool
M Halvorn.Data.ParameterMapping.FollowerMappingPoint
F Halvorn.Data.ParameterMapping.FollowerMappingPoint macro_parameter_value 1 single float
F Halvorn.Data.ParameterMapping.FollowerMappingPoint mapped_value 2 single float
M Halvorn.Data.ParameterMapping.MacroMetadata
F Halvorn.Data.ParameterMapping.MacroMetadata name 1 single string
F Halvorn.Data.ParameterMapping.MacroMetadata description 2 single string
F Halvorn.Data.ParameterMapping.MacroMetadata control_is_bipolar 3 single bool
F Halvorn.Data.ParameterMapping.MacroMetadata control_type 4 single MacroMetadata.ControlAppearance
F Halvorn.Data.ParameterMapping.MacroMetadata control_color 5 single Halvorn.Data.PluginInfo.Color
F Halvorn.Data.ParameterMapping.MacroMetadata visualization 6 single MacroMetadata.AssociatedVisualization
E Halvorn.Data.ParameterMapping.MacroMetadata.ControlAppearance CONTROL_KNOB 0
E Halvorn.Data.ParameterMapping.MacroMetadata.ControlAppearance CONTROL_SWITCH 1
E Halvorn.Data.ParameterMapping.MacroMetadata.ControlAppearance CONTROL_SLIDER 2
E Halvorn.Data.ParameterMapping.MacroMetadata.AssociatedVisualization VIZ_NONE 0
E Halvorn.Data.ParameterMapping.MacroMetadata.AssociatedVisualization VIZ_EQ 1
E Halvorn.Data.ParameterMapping.MacroMetadata.AssociatedVisualization VIZ_SHAPE 2
E Halvorn.Data.ParameterMapping.MacroMetadata.AssociatedVisualization VIZ_COMP 3
E Halvorn.Data.ParameterMapping.MacroMetadata.AssociatedVisualization VIZ_LOUDNESS 4
E Halvorn.Data.ParameterMapping.MacroMetadata.AssociatedVisualization VIZ_REVERB 5
E Halvorn.Data.ParameterMapping.MacroMetadata.AssociatedVisualization VIZ_AMP 6
E Halvorn.Data.ParameterMapping.MacroMetadata.AssociatedVisualization VIZ_CAB 7
M Halvorn.Data.LoadedSubplugin.LoadedSubplugin
F Halvorn.Data.LoadedSubplugin.LoadedSubplugin loaded 1 single bool
F Halvorn.Data.LoadedSubplugin.LoadedSubplugin map_file 2 single string
F Halvorn.Data.LoadedSubplugin.LoadedSubplugin plugin_id 3 single string
F Halvorn.Data.LoadedSubplugin.LoadedSubplugin plugin_name 4 single string
M Halvorn.Data.AvailableSubplugins.Subpluginfo
F Halvorn.Data.AvailableSubplugins.Subpluginfo map_file 1 single string
F Halvorn.Data.AvailableSubplugins.Subpluginfo plugin_id 2 single string
F Halvorn.Data.AvailableSubplugins.Subpluginfo plugin_name 3 single string
F Halvorn.Data.AvailableSubplugins.Subpluginfo installed 4 single bool
M Halvorn.Data.MixingWeft.NotifyMixingMetadataChanged
M Halvorn.Data.MixingWeft.NotifyFocusedModuleChanged
M Halvorn.Data.MixingWeft.NotifyLockedModeChanged
F Halvorn.Data.MixingWeft.NotifyLockedModeChanged is_locked 1 single bool
M Halvorn.Data.MixingWeft.MixingMacroMetadata
F Halvorn.Data.MixingWeft.MixingMacroMetadata macro_id 1 single int32
F Halvorn.Data.MixingWeft.MixingMacroMetadata designer_minimized_mapping_indices 2 repeated int32
M Halvorn.Data.MixingWeft.MixingWeft
F Halvorn.Data.MixingWeft.MixingWeft macro_metadata 4 repeated MixingMacroMetadata
F Halvorn.Data.MixingWeft.MixingWeft unlocked_mode 3 single bool
F Halvorn.Data.MixingWeft.MixingWeft focused_module 5 single int32
M Halvorn.Data.MixingWeft.MixingWeftSettings
F Halvorn.Data.MixingWeft.MixingWeftSettings fft_settings 1 single Halvorn.Data.Configurations.FFT
M Halvorn.Data.Weft.Weft
F Halvorn.Data.Weft.Weft weft_metadata 1 single WeftMetadata
F Halvorn.Data.Weft.Weft weft_processing 2 single WeftProcessing
F Halvorn.Data.Weft.Weft weft_name 3 single string
F Halvorn.Data.Weft.Weft uuid 4 single string
M Halvorn.Data.Weft.WeftMetadata
F Halvorn.Data.Weft.WeftMetadata weft_description 2 single string
F Halvorn.Data.Weft.WeftMetadata weft_slogan 3 single string
R Halvorn.Data.Weft.WeftMetadata 1
R Halvorn.Data.Weft.WeftMetadata 4
M Halvorn.Data.Weft.WeftProcessing
F Halvorn.Data.Weft.WeftProcessing weft_plugins 1 repeated WeftPlugins
F Halvorn.Data.Weft.WeftProcessing macro_params 2 repeated MacroParam
F Halvorn.Data.Weft.WeftProcessing macro_param_values 3 repeated float
F Halvorn.Data.Weft.WeftProcessing process_order 4 repeated float
F Halvorn.Data.Weft.WeftProcessing bypass_param_values 5 repeated float
M Halvorn.Data.Weft.WeftPlugins
F Halvorn.Data.Weft.WeftPlugins module_id 1 single int32
F Halvorn.Data.Weft.WeftPlugins mapping 2 single string
F Halvorn.Data.Weft.WeftPlugins plugin_id 3 single string
F Halvorn.Data.Weft.WeftPlugins plugin_chunk 4 single bytes
F Halvorn.Data.Weft.WeftPlugins plugin_description 5 single string
M Halvorn.Data.Weft.MacroParam
F Halvorn.Data.Weft.MacroParam macro_param 1 single int32
F Halvorn.Data.Weft.MacroParam param_mapping 2 repeated ParamMapping
F Halvorn.Data.Weft.MacroParam macro_param_name 3 single string
F Halvorn.Data.Weft.MacroParam param_quantization 4 single int32
F Halvorn.Data.Weft.MacroParam readout_value_type 5 single MacroParam.ReadoutValueType
F Halvorn.Data.Weft.MacroParam meter_mapping 6 single MeterMapping
F Halvorn.Data.Weft.MacroParam visualization 7 single MacroParam.VisualizationType
F Halvorn.Data.Weft.MacroParam weftdesigner_macro_is_minimized 8 single bool
F Halvorn.Data.Weft.MacroParam context 9 single MacroParamContext
F Halvorn.Data.Weft.MacroParam control_appearance 10 single MacroParam.ControlAppearance
F Halvorn.Data.Weft.MacroParam control_category 11 single MacroParam.ProcessingCategory
F Halvorn.Data.Weft.MacroParam control_is_bipolar 12 single bool
F Halvorn.Data.Weft.MacroParam control_spacing_before 13 single bool
E Halvorn.Data.Weft.MacroParam.VisualizationType visualization_fft 0
E Halvorn.Data.Weft.MacroParam.VisualizationType visualization_goniometer 1
E Halvorn.Data.Weft.MacroParam.VisualizationType visualization_waveform 2
E Halvorn.Data.Weft.MacroParam.VisualizationType visualization_dynamics 3
E Halvorn.Data.Weft.MacroParam.ReadoutValueType valuetype_undefined 0
E Halvorn.Data.Weft.MacroParam.ReadoutValueType valuetype_default 1
E Halvorn.Data.Weft.MacroParam.ReadoutValueType valuetype_percentage 2
E Halvorn.Data.Weft.MacroParam.ControlAppearance control_knob 0
E Halvorn.Data.Weft.MacroParam.ControlAppearance control_switch 1
E Halvorn.Data.Weft.MacroParam.ControlAppearance control_slider 2
E Halvorn.Data.Weft.MacroParam.ProcessingCategory category_tonal 0
E Halvorn.Data.Weft.MacroParam.ProcessingCategory category_dynamics 1
E Halvorn.Data.Weft.MacroParam.ProcessingCategory category_stereo 2
E Halvorn.Data.Weft.MacroParam.ProcessingCategory category_limiter 3
M Halvorn.Data.Weft.ParamMapping
F Halvorn.Data.Weft.ParamMapping module_id 1 single int32
F Halvorn.Data.Weft.ParamMapping param 2 single int32
F Halvorn.Data.Weft.ParamMapping mapping_point 3 repeated MappingPoint
F Halvorn.Data.Weft.ParamMapping mapping_mode 4 single ParamMapping.MappingMode
F Halvorn.Data.Weft.ParamMapping weftdesigner_mapping_is_minimized 5 single bool
F Halvorn.Data.Weft.ParamMapping is_unlinked 6 single bool
E Halvorn.Data.Weft.ParamMapping.MappingMode mode_unknown 0
E Halvorn.Data.Weft.ParamMapping.MappingMode mode_continuous 1
E Halvorn.Data.Weft.ParamMapping.MappingMode mode_discreet 2
M Halvorn.Interface.Hub.Message
F Halvorn.Interface.Hub.Message message_id 1 single uint32
F Halvorn.Interface.Hub.Message sub_plugin_index 2 single uint32
F Halvorn.Interface.Hub.Message function_id 3 single int64
F Halvorn.Interface.Hub.Message payload 4 single google.protobuf.Any
F Halvorn.Interface.Hub.Message payload_bin 5 single bytes
M Halvorn.Command.Plugin.DefeatAutoMakeUp
F Halvorn.Command.Plugin.DefeatAutoMakeUp Defeat 1 single bool
M Halvorn.Command.Plugin.HubNotify
M Halvorn.Command.Plugin.EnablePresetManager
M Halvorn.Command.Plugin.LoadPreset
F Halvorn.Command.Plugin.LoadPreset uuid 1 single string
M Halvorn.Command.Plugin.SavePreset
F Halvorn.Command.Plugin.SavePreset metadata 1 single Halvorn.Data.LegacyPreset.PresetMetadata
F Halvorn.Command.Plugin.SavePreset metadata_only 2 single bool
M Halvorn.Command.Plugin.DeletePreset
F Halvorn.Command.Plugin.DeletePreset uuid 1 single string
M Halvorn.Command.Plugin.RequestPresetList
M Halvorn.Command.Plugin.PresetOp
F Halvorn.Command.Plugin.PresetOp sub_plugin_index 1 single int32
F Halvorn.Command.Plugin.PresetOp save_preset 2 single Halvorn.Command.Plugin.SavePreset op
F Halvorn.Command.Plugin.PresetOp load_preset 3 single Halvorn.Command.Plugin.LoadPreset op
F Halvorn.Command.Plugin.PresetOp delete_preset 4 single Halvorn.Command.Plugin.DeletePreset op
F Halvorn.Command.Plugin.PresetOp request_preset_list 5 single Halvorn.Command.Plugin.RequestPresetList op
M Halvorn.Command.Plugin.PresetList
F Halvorn.Command.Plugin.PresetList presets 1 repeated Halvorn.Data.LegacyPreset.PluginPresetList
M Halvorn.Command.Plugin.UpdatedSubPlugin
M Halvorn.Command.Plugin.UpdatedSubPluginBypass
F Halvorn.Command.Plugin.UpdatedSubPluginBypass bypass 1 single bool
M Halvorn.Command.Plugin.SubPluginLoadedPreset
M Halvorn.Command.Plugin.PresetChanged
F Halvorn.Command.Plugin.PresetChanged changed 1 single bool
M Halvorn.Command.Plugin.LoadedSubpluginRequest
F Halvorn.Command.Plugin.LoadedSubpluginRequest index 1 single int32
M Halvorn.Command.Plugin.AvailableSubpluginsRequest
F Halvorn.Command.Plugin.AvailableSubpluginsRequest plugin_type 1 single int32
M Halvorn.Command.Plugin.SetProcessState
F Halvorn.Command.Plugin.SetProcessState process_state 1 single Halvorn.Data.ProcessState.ProcessState
F Halvorn.Command.Plugin.SetProcessState requires_answer 2 single bool
F Halvorn.Command.Plugin.SetProcessState success 3 single bool
M Halvorn.Command.Plugin.SetDefaultValuesFromChunk
F Halvorn.Command.Plugin.SetDefaultValuesFromChunk plugin_chunk 1 single bytes
M Halvorn.Command.Plugin.DefaultProgram
F Halvorn.Command.Plugin.DefaultProgram program 1 single Halvorn.Data.LegacyPreset.Preset
M Halvorn.Command.Plugin.CopiedSnapshot
M Halvorn.Command.Plugin.SetupStreaminGUI
F Halvorn.Command.Plugin.SetupStreaminGUI ptr_setup 1 single int64
F Halvorn.Command.Plugin.SetupStreaminGUI streaming_host 2 single Halvorn.Command.Plugin.StreamingHost
F Halvorn.Command.Plugin.SetupStreaminGUI support_macro_mapping 3 single bool
F Halvorn.Command.Plugin.SetupStreaminGUI gui_type 4 single Halvorn.Data.Qlx.GUIType
M Halvorn.Command.Plugin.CloseStreamingGUI
M Halvorn.Command.Plugin.ParameterMapping.UpdatedParameterMappings
F Halvorn.Command.Plugin.ParameterMapping.UpdatedParameterMappings macro_ids 1 repeated int32
M Halvorn.Command.Plugin.ParameterMapping.UpdatedMacroMetadata
F Halvorn.Command.Plugin.ParameterMapping.UpdatedMacroMetadata macro_ids 1 repeated int32
M Halvorn.Command.Plugin.ParameterMapping.MacroParametersReordered
M Halvorn.Interface.DAWControl.Handshake
F Halvorn.Interface.DAWControl.Handshake ack 1 single google.protobuf.BoolValue
F Halvorn.Interface.DAWControl.Handshake daw_name 2 single string
F Halvorn.Interface.DAWControl.Handshake protocol_version 3 repeated int32
M Halvorn.Interface.DAWControl.TrackInfo
F Halvorn.Interface.DAWControl.TrackInfo handshake 1 single Halvorn.Interface.DAWControl.Handshake
F Halvorn.Interface.DAWControl.TrackInfo cmd 2 single Halvorn.Interface.DAWControl.Command
F Halvorn.Interface.DAWControl.TrackInfo track_id 10 single string
F Halvorn.Interface.DAWControl.TrackInfo track 11 single google.protobuf.Int32Value
F Halvorn.Interface.DAWControl.TrackInfo name 12 single string
F Halvorn.Interface.DAWControl.TrackInfo color 13 single google.protobuf.UInt32Value
F Halvorn.Interface.DAWControl.TrackInfo is_active 14 single google.protobuf.BoolValue
F Halvorn.Interface.DAWControl.TrackInfo selected 15 single google.protobuf.BoolValue
F Halvorn.Interface.DAWControl.TrackInfo volume 16 single google.protobuf.FloatValue
F Halvorn.Interface.DAWControl.TrackInfo pan 17 single google.protobuf.FloatValue
F Halvorn.Interface.DAWControl.TrackInfo mute 18 single google.protobuf.BoolValue
F Halvorn.Interface.DAWControl.TrackInfo solo 19 single google.protobuf.BoolValue
F Halvorn.Interface.DAWControl.TrackInfo touch_state 32 single Halvorn.Interface.DAWControl.TouchState
F Halvorn.Interface.DAWControl.TrackInfo meter 33 repeated float
F Halvorn.Interface.DAWControl.TrackInfo channels 34 single google.protobuf.UInt32Value
F Halvorn.Interface.DAWControl.TrackInfo max_volume_value 35 single google.protobuf.FloatValue
F Halvorn.Interface.DAWControl.TrackInfo max_send_value 36 single google.protobuf.FloatValue
F Halvorn.Interface.DAWControl.TrackInfo meter_type 37 single Halvorn.Interface.DAWControl.MeterType
F Halvorn.Interface.DAWControl.TrackInfo plugin 38 single google.protobuf.BoolValue
F Halvorn.Interface.DAWControl.TrackInfo send1 20 single google.protobuf.FloatValue
F Halvorn.Interface.DAWControl.TrackInfo send2 21 single google.protobuf.FloatValue
F Halvorn.Interface.DAWControl.TrackInfo send3 22 single google.protobuf.FloatValue
F Halvorn.Interface.DAWControl.TrackInfo send4 23 single google.protobuf.FloatValue
F Halvorn.Interface.DAWControl.TrackInfo send5 24 single google.protobuf.FloatValue
F Halvorn.Interface.DAWControl.TrackInfo send6 25 single google.protobuf.FloatValue
F Halvorn.Interface.DAWControl.TrackInfo send1_on 26 single google.protobuf.BoolValue
F Halvorn.Interface.DAWControl.TrackInfo send2_on 27 single google.protobuf.BoolValue
F Halvorn.Interface.DAWControl.TrackInfo send3_on 28 single google.protobuf.BoolValue
F Halvorn.Interface.DAWControl.TrackInfo send4_on 29 single google.protobuf.BoolValue
F Halvorn.Interface.DAWControl.TrackInfo send5_on 30 single google.protobuf.BoolValue
F Halvorn.Interface.DAWControl.TrackInfo send6_on 31 single google.protobuf.BoolValue
M Halvorn.Data.Log.FloatMessage
F Halvorn.Data.Log.FloatMessage float 1 repeated float
M Halvorn.Data.Log.IntMessage
F Halvorn.Data.Log.IntMessage int 1 repeated int32
M Halvorn.Data.Log.Message
F Halvorn.Data.Log.Message sender 1 single string
F Halvorn.Data.Log.Message module 2 single string
F Halvorn.Data.Log.Message text 3 single string
F Halvorn.Data.Log.Message time_stamp 4 single int64
F Halvorn.Data.Log.Message thread_id 5 single string
F Halvorn.Data.Log.Message float 20 single Halvorn.Data.Log.FloatMessage payload
F Halvorn.Data.Log.Message int 21 single Halvorn.Data.Log.IntMessage payload
F Halvorn.Data.Log.Message probe_setting 22 single Halvorn.Data.Probe.Setting payload
M Halvorn.Data.Probe.Setting
F Halvorn.Data.Probe.Setting type 1 single Halvorn.Data.Probe.Setting.Type
F Halvorn.Data.Probe.Setting display_points 2 single int32
F Halvorn.Data.Probe.Setting returned_display_points 3 single int32
F Halvorn.Data.Probe.Setting sample_rate 4 single int32
F Halvorn.Data.Probe.Setting latency_in_samples 5 single int32
F Halvorn.Data.Probe.Setting output_rate 6 single float
F Halvorn.Data.Probe.Setting configurations 7 repeated Halvorn.Data.Probe.Configuration
F Halvorn.Data.Probe.Setting probe_specific_setting 8 single google.protobuf.Any
F Halvorn.Data.Probe.Setting scaling 9 single Halvorn.Data.Probe.Scaling
F Halvorn.Data.Probe.Setting db_floor 10 single float
E Halvorn.Data.Probe.Setting.Type UNDEFINED 0
E Halvorn.Data.Probe.Setting.Type SPECTRAL_ANALYZER 1
E Halvorn.Data.Probe.Setting.Type SAMPLE_GRABBER 2
E Halvorn.Data.Probe.Setting.Type OSCILLOSCOPE 3
E Halvorn.Data.Probe.Setting.Type PEAK_METER 4
E Halvorn.Data.Probe.Setting.Type LUFS_METER 5
E Halvorn.Data.Probe.Setting.Type RMS_METER 6
E Halvorn.Data.Probe.Setting.Type EQ_PROBE 7
E Halvorn.Data.Probe.Setting.Type NUM_PROBE_TYPES 8
M Halvorn.Data.Probe.Configuration
F Halvorn.Data.Probe.Configuration output 1 repeated float
F Halvorn.Data.Probe.Configuration inputs 2 repeated Halvorn.Data.Probe.Configuration.Position
F Halvorn.Data.Probe.Configuration channels 3 repeated int32
F Halvorn.Data.Probe.Configuration merge_method 4 single int32
F Halvorn.Data.Probe.Configuration configuration_specific_setting 5 single google.protobuf.Any
F Halvorn.Data.Probe.Configuration downsampling_method 6 single Halvorn.Data.Probe.Configuration.DownsamplingMethod
F Halvorn.Data.Probe.Configuration configuration_specific_result 7 single google.protobuf.Any
E Halvorn.Data.Probe.Configuration.Channel L 0
E Halvorn.Data.Probe.Configuration.Channel R 1
E Halvorn.Data.Probe.Configuration.Channel Extra_1 2
E Halvorn.Data.Probe.Configuration.Channel Extra_2 3
E Halvorn.Data.Probe.Configuration.Channel Extra_3 4
E Halvorn.Data.Probe.Configuration.Channel Extra_4 5
E Halvorn.Data.Probe.Configuration.MergeMethod SUM 0
E Halvorn.Data.Probe.Configuration.MergeMethod MAX 1
E Halvorn.Data.Probe.Configuration.MergeMethod MID 2
E Halvorn.Data.Probe.Configuration.MergeMethod SIDE 3
E Halvorn.Data.Probe.Configuration.MergeMethod DIFF 4
E Halvorn.Data.Probe.Configuration.MergeMethod MS_DIFF 5
E Halvorn.Data.Probe.Configuration.DownsamplingMethod Undefined 0
E Halvorn.Data.Probe.Configuration.DownsamplingMethod Uniform 1
E Halvorn.Data.Probe.Configuration.DownsamplingMethod Random 2
E Halvorn.Data.Probe.Configuration.DownsamplingMethod Max 3
E Halvorn.Data.Probe.Configuration.DownsamplingMethod Max_Abs 4
E Halvorn.Data.Probe.Configuration.DownsamplingMethod Min 5
E Halvorn.Data.Probe.Configuration.Position UNDEFINED 0
E Halvorn.Data.Probe.Configuration.Position INPUT 1
E Halvorn.Data.Probe.Configuration.Position SIDECHAIN 2
E Halvorn.Data.Probe.Configuration.Position CUSTOM_DSP_1 100
E Halvorn.Data.Probe.Configuration.Position CUSTOM_DSP_2 101
E Halvorn.Data.Probe.Configuration.Position CUSTOM_DSP_3 102
E Halvorn.Data.Probe.Configuration.Position CUSTOM_DSP_4 103
E Halvorn.Data.Probe.Configuration.Position CUSTOM_DSP_5 104
E Halvorn.Data.Probe.Configuration.Position CUSTOM_DSP_6 105
E Halvorn.Data.Probe.Configuration.Position CUSTOM_DSP_7 106
E Halvorn.Data.Probe.Configuration.Position CUSTOM_DSP_8 107
E Halvorn.Data.Probe.Configuration.Position CUSTOM_DSP_9 108
E Halvorn.Data.Probe.Configuration.Position CUSTOM_DSP_10 109
E Halvorn.Data.Probe.Configuration.Position CUSTOM_DSP_11 110
E Halvorn.Data.Probe.Configuration.Position CUSTOM_DSP_12 111
E Halvorn.Data.Probe.Configuration.Position CUSTOM_DSP_13 112
E Halvorn.Data.Probe.Configuration.Position CUSTOM_DSP_14 113
E Halvorn.Data.Probe.Configuration.Position CUSTOM_DSP_15 114
E Halvorn.Data.Probe.Configuration.Position CUSTOM_DSP_16 115
E Halvorn.Data.Probe.Configuration.Position CUSTOM_DSP_17 116
E Halvorn.Data.Probe.Configuration.Position CUSTOM_DSP_18 117
E Halvorn.Data.Probe.Configuration.Position CUSTOM_DSP_19 118
E Halvorn.Data.Probe.Configuration.Position CUSTOM_DSP_20 119
E Halvorn.Data.Probe.Configuration.Position DSP_DATA_1 150
E Halvorn.Data.Probe.Configuration.Position DSP_DATA_2 151
E Halvorn.Data.Probe.Configuration.Position DSP_DATA_3 152
E Halvorn.Data.Probe.Configuration.Position DSP_DATA_4 153
E Halvorn.Data.Probe.Configuration.Position DSP_DATA_5 154
E Halvorn.Data.Probe.Configuration.Position DSP_DATA_6 155
E Halvorn.Data.Probe.Configuration.Position DSP_DATA_7 156
E Halvorn.Data.Probe.Configuration.Position DSP_DATA_8 157
E Halvorn.Data.Probe.Configuration.Position DSP_DATA_9 158
E Halvorn.Data.Probe.Configuration.Position DSP_DATA_10 159
E Halvorn.Data.Probe.Configuration.Position DSP_DATA_11 160
E Halvorn.Data.Probe.Configuration.Position DSP_DATA_12 161
E Halvorn.Data.Probe.Configuration.Position DSP_DATA_13 162
E Halvorn.Data.Probe.Configuration.Position DSP_DATA_14 163
E Halvorn.Data.Probe.Configuration.Position DSP_DATA_15 164
E Halvorn.Data.Probe.Configuration.Position DSP_DATA_16 165
E Halvorn.Data.Probe.Configuration.Position DSP_DATA_17 166
E Halvorn.Data.Probe.Configuration.Position DSP_DATA_18 167
E Halvorn.Data.Probe.Configuration.Position DSP_DATA_19 168
E Halvorn.Data.Probe.Configuration.Position DSP_DATA_20 169
E Halvorn.Data.Probe.Configuration.Position OUTPUT 200
E Halvorn.Data.Probe.Configuration.Position DISPLAY_DATA_1 201
E Halvorn.Data.Probe.Configuration.Position DISPLAY_DATA_2 202
E Halvorn.Data.Probe.Configuration.Position DISPLAY_DATA_3 203
E Halvorn.Data.Probe.Configuration.Position DISPLAY_DATA_4 204
E Halvorn.Data.Probe.Configuration.Position DISPLAY_DATA_5 205
E Halvorn.Data.Probe.Configuration.Position DISPLAY_DATA_6 206
E Halvorn.Data.Probe.Configuration.Position DISPLAY_DATA_7 207
E Halvorn.Data.Probe.Configuration.Position DISPLAY_DATA_8 208
E Halvorn.Data.Probe.Configuration.Position DISPLAY_DATA_9 209
E Halvorn.Data.Probe.Configuration.Position STATIC_DATA_1 300
E Halvorn.Data.Probe.Configuration.Position STATIC_DATA_2 301
E Halvorn.Data.Probe.Configuration.Position STATIC_DATA_3 302
E Halvorn.Data.Probe.Configuration.Position STATIC_DATA_4 303
E Halvorn.Data.Probe.Configuration.Position STATIC_DATA_5 304
E Halvorn.Data.Probe.Configuration.Position STATIC_DATA_6 305
E Halvorn.Data.Probe.Configuration.Position STATIC_DATA_7 306
E Halvorn.Data.Probe.Configuration.Position STATIC_DATA_8 307
E Halvorn.Data.Probe.Configuration.Position STATIC_DATA_9 308
E Halvorn.Data.Probe.Configuration.Position STATIC_DATA_10 309
E Halvorn.Data.Probe.Configuration.Position STATIC_DATA_11 310
E Halvorn.Data.Probe.Configuration.Position STATIC_DATA_12 311
E Halvorn.Data.Probe.Configuration.Position STATIC_DATA_13 312
E Halvorn.Data.Probe.Configuration.Position STATIC_DATA_14 313
E Halvorn.Data.Probe.Configuration.Position STATIC_DATA_15 314
E Halvorn.Data.Probe.Configuration.Position STATIC_DATA_16 315
E Halvorn.Data.Probe.Configuration.Position STATIC_DATA_17 316
E Halvorn.Data.Probe.Configuration.Position STATIC_DATA_18 317
E Halvorn.Data.Probe.Configuration.Position STATIC_DATA_19 318
E Halvorn.Data.Probe.Configuration.Position STATIC_DATA_20 319
M Halvorn.Data.Probe.SpectralAnalyzer
F Halvorn.Data.Probe.SpectralAnalyzer fft_block_size 1 single int32
F Halvorn.Data.Probe.SpectralAnalyzer step_size 2 single int32
F Halvorn.Data.Probe.SpectralAnalyzer min_frequency 3 single float
F Halvorn.Data.Probe.SpectralAnalyzer max_frequency 4 single float
F Halvorn.Data.Probe.SpectralAnalyzer db_floor 5 single float
F Halvorn.Data.Probe.SpectralAnalyzer db_octave_slope 6 single float
F Halvorn.Data.Probe.SpectralAnalyzer attack 7 single float
F Halvorn.Data.Probe.SpectralAnalyzer release 8 single float
F Halvorn.Data.Probe.SpectralAnalyzer smoothing_window_width 9 single float
M Halvorn.Data.Probe.SpectralAnalyzerConfiguration
F Halvorn.Data.Probe.SpectralAnalyzerConfiguration process_type 1 single Halvorn.Data.Probe.SpectralAnalyzerConfiguration.ProcessType
F Halvorn.Data.Probe.SpectralAnalyzerConfiguration db_floor 2 single float
F Halvorn.Data.Probe.SpectralAnalyzerConfiguration attack 3 single float
F Halvorn.Data.Probe.SpectralAnalyzerConfiguration release 4 single float
F Halvorn.Data.Probe.SpectralAnalyzerConfiguration smoothing_window_width 5 single float
F Halvorn.Data.Probe.SpectralAnalyzerConfiguration normalize 6 single bool
F Halvorn.Data.Probe.SpectralAnalyzerConfiguration normalize_target 7 single float
F Halvorn.Data.Probe.SpectralAnalyzerConfiguration normalize_silence_thresh 8 single float
F Halvorn.Data.Probe.SpectralAnalyzerConfiguration normalize_speed 9 single float
F Halvorn.Data.Probe.SpectralAnalyzerConfiguration normalize_max_gain 10 single float
E Halvorn.Data.Probe.SpectralAnalyzerConfiguration.ProcessType ABS_DB 0
E Halvorn.Data.Probe.SpectralAnalyzerConfiguration.ProcessType ABS_DB_DIFF 1
E Halvorn.Data.Probe.SpectralAnalyzerConfiguration.ProcessType NUM_SIGNAL_TYPES 2
M Halvorn.Data.Probe.SampleGrabber
F Halvorn.Data.Probe.SampleGrabber internal_sample_rate 1 single int32
F Halvorn.Data.Probe.SampleGrabber downsampling_method 2 single Halvorn.Data.Probe.SampleGrabber.DownsamplingMethod
F Halvorn.Data.Probe.SampleGrabber min_num_samples 3 single int32
E Halvorn.Data.Probe.SampleGrabber.DownsamplingMethod Uniform 0
E Halvorn.Data.Probe.SampleGrabber.DownsamplingMethod Random 1
E Halvorn.Data.Probe.SampleGrabber.DownsamplingMethod Max 2
E Halvorn.Data.Probe.SampleGrabber.DownsamplingMethod Max_Abs 3
E Halvorn.Data.Probe.SampleGrabber.DownsamplingMethod Min 4
M Halvorn.Data.Probe.Oscilloscope
F Halvorn.Data.Probe.Oscilloscope internal_rate 1 single int32
F Halvorn.Data.Probe.Oscilloscope trig_level 2 single float
F Halvorn.Data.Probe.Oscilloscope hold_on 3 single float
F Halvorn.Data.Probe.Oscilloscope max_time 4 single float
F Halvorn.Data.Probe.Oscilloscope time 5 single float
F Halvorn.Data.Probe.Oscilloscope y_scale 6 single float
F Halvorn.Data.Probe.Oscilloscope y_auto 7 single int32
F Halvorn.Data.Probe.Oscilloscope max_pre_delay 8 single float
F Halvorn.Data.Probe.Oscilloscope pre_delay 9 single float
M Halvorn.Data.Probe.PeakMeter
F Halvorn.Data.Probe.PeakMeter internal_sample_rate 1 single int32
F Halvorn.Data.Probe.PeakMeter gain 2 single float
F Halvorn.Data.Probe.PeakMeter true_peak 3 single bool
M Halvorn.Data.Probe.PeakMeterConfiguration
F Halvorn.Data.Probe.PeakMeterConfiguration type 1 single Halvorn.Data.Probe.PeakMeterConfiguration.Type
F Halvorn.Data.Probe.PeakMeterConfiguration hold_time 2 single float
E Halvorn.Data.Probe.PeakMeterConfiguration.Type MOMENTARY 0
E Halvorn.Data.Probe.PeakMeterConfiguration.Type HOLD_PEAK 1
E Halvorn.Data.Probe.PeakMeterConfiguration.Type MAX 2
M Halvorn.Data.Probe.LUFSMeter
F Halvorn.Data.Probe.LUFSMeter gain 1 single float
M Halvorn.Data.Probe.LUFSMeterConfiguration
F Halvorn.Data.Probe.LUFSMeterConfiguration type 1 single Halvorn.Data.Probe.LUFSMeterConfiguration.Type
E Halvorn.Data.Probe.LUFSMeterConfiguration.Type MOMENTARY 0
E Halvorn.Data.Probe.LUFSMeterConfiguration.Type SHORT_TERM 1
E Halvorn.Data.Probe.LUFSMeterConfiguration.Type INTEGRATED 2
M Halvorn.Data.Probe.EQProbe
F Halvorn.Data.Probe.EQProbe min_frequency 1 single float
F Halvorn.Data.Probe.EQProbe max_frequency 2 single float
M Halvorn.Data.Probe.EQProbeResult
F Halvorn.Data.Probe.EQProbeResult peak_frequency 1 single float
F Halvorn.Data.Probe.EQProbeResult band_type 2 single Halvorn.Data.Probe.EQProbeResult.BandType
E Halvorn.Data.Probe.EQProbeResult.BandType Undefined 0
E Halvorn.Data.Probe.EQProbeResult.BandType Peak 1
E Halvorn.Data.Probe.EQProbeResult.BandType Notch 2
E Halvorn.Data.Probe.EQProbeResult.BandType Loshelf 3
E Halvorn.Data.Probe.EQProbeResult.BandType hishelf 4
E Halvorn.Data.Probe.EQProbeResult.BandType Lopass 5
E Halvorn.Data.Probe.EQProbeResult.BandType Hipass 6
E Halvorn.Data.Probe.EQProbeResult.BandType Lopass_1p 7
E Halvorn.Data.Probe.EQProbeResult.BandType Hipass_1p 8
E Halvorn.Data.Probe.EQProbeResult.BandType Bandpass 9
E Halvorn.Data.Probe.EQProbeResult.BandType Bypass 100
M Halvorn.Command.Plugin.SetProbe
F Halvorn.Command.Plugin.SetProbe index 1 single int32
F Halvorn.Command.Plugin.SetProbe setting 2 single Halvorn.Data.Probe.Setting
M Halvorn.Command.Plugin.DestroyProbe
F Halvorn.Command.Plugin.DestroyProbe index 1 single int32
M Halvorn.Command.Plugin.GetProbeData
F Halvorn.Command.Plugin.GetProbeData index 1 single int32
M Halvorn.Data.Process.ChannelConfiguration
F Halvorn.Data.Process.ChannelConfiguration num_inputs 1 single int32
F Halvorn.Data.Process.ChannelConfiguration num_outputs 2 single int32
F Halvorn.Data.Process.ChannelConfiguration num_sidechains 3 single int32
F Halvorn.Data.Process.ChannelConfiguration buffer_size 4 single int32
F Halvorn.Data.Process.ChannelConfiguration sample_rate 5 single float
F Halvorn.Data.Process.ChannelConfiguration input_gain 6 single float
M Halvorn.Data.Process.AudioChannel
F Halvorn.Data.Process.AudioChannel type 1 single Halvorn.Data.Process.AudioChannel.AUDIO_SOURCE
F Halvorn.Data.Process.AudioChannel samples 2 repeated float
F Halvorn.Data.Process.AudioChannel gain 3 single float
E Halvorn.Data.Process.AudioChannel.AUDIO_SOURCE Null 0
E Halvorn.Data.Process.AudioChannel.AUDIO_SOURCE Sample 1
E Halvorn.Data.Process.AudioChannel.AUDIO_SOURCE Noise 2
E Halvorn.Data.Process.AudioChannel.AUDIO_SOURCE Sine 3
E Halvorn.Data.Process.AudioChannel.AUDIO_SOURCE Pulse 4
M Halvorn.Data.Process.AudioChannels
F Halvorn.Data.Process.AudioChannels audio_channels 1 repeated Halvorn.Data.Process.AudioChannel
M Halvorn.Command.Plugin.SetPatchNodes
F Halvorn.Command.Plugin.SetPatchNodes patch_forward_nodes 1 repeated Halvorn.Data.PatchForwardNode.PatchForwardNode
M Halvorn.Command.Plugin.LoadSubplugin
F Halvorn.Command.Plugin.LoadSubplugin module_index 1 single int32
F Halvorn.Command.Plugin.LoadSubplugin plugin_id 2 single string
F Halvorn.Command.Plugin.LoadSubplugin pagetable 3 single string
F Halvorn.Command.Plugin.LoadSubplugin reset_defaults 4 single bool
F Halvorn.Command.Plugin.LoadSubplugin clear_midi_cc 5 single bool
M Halvorn.Command.Plugin.LinkParameterToHostPlugin
F Halvorn.Command.Plugin.LinkParameterToHostPlugin parameter 1 single Halvorn.Data.ProcessState.Parameter
F Halvorn.Command.Plugin.LinkParameterToHostPlugin linking_index 2 single int32
M Halvorn.Command.Plugin.SubpluginLinkedParameter
F Halvorn.Command.Plugin.SubpluginLinkedParameter subplugin_parameter 1 single int32
F Halvorn.Command.Plugin.SubpluginLinkedParameter linked_macro 2 single int32
F Halvorn.Command.Plugin.SubpluginLinkedParameter linked_macro_name 3 single string
M Halvorn.Command.Plugin.AvailableParameterList
F Halvorn.Command.Plugin.AvailableParameterList parameter 1 repeated Halvorn.Data.ProcessState.Parameter
F Halvorn.Command.Plugin.AvailableParameterList disable_add_new_option 2 single bool
F Halvorn.Command.Plugin.AvailableParameterList subplugin_linked_parameters 3 repeated SubpluginLinkedParameter
M Halvorn.Command.Plugin.Answer
F Halvorn.Command.Plugin.Answer decoded_presets 1 repeated Halvorn.Data.Preset.Preset
M Halvorn.Command.Plugin.DecodeQRBFile
F Halvorn.Command.Plugin.DecodeQRBFile fileid 1 single string
F Halvorn.Command.Plugin.DecodeQRBFile file_to_decode 2 single Halvorn.File.QRB.QRB query
F Halvorn.Command.Plugin.DecodeQRBFile answer 3 single Answer query
M Halvorn.Command.Plugin.ProjectSpecificDataRequest
M Halvorn.Command.Plugin.ProjectSpecificDataSave
F Halvorn.Command.Plugin.ProjectSpecificDataSave data 1 single google.protobuf.Any
M Halvorn.Command.Plugin.ProjectSpecificDataResponse
F Halvorn.Command.Plugin.ProjectSpecificDataResponse data 1 single google.protobuf.Any
M Halvorn.Command.Plugin.Weft
F Halvorn.Command.Plugin.Weft weft 1 single Halvorn.Data.Weft.Weft
F Halvorn.Command.Plugin.Weft subsystem 2 single int32
M Halvorn.Command.Plugin.SetupMacroControl
F Halvorn.Command.Plugin.SetupMacroControl macro_params 1 repeated Halvorn.Data.Weft.MacroParam
M Halvorn.Data.Test.TestCase
F Halvorn.Data.Test.TestCase channel_configuration 1 single Halvorn.Data.Process.ChannelConfiguration
F Halvorn.Data.Test.TestCase preset 2 single Halvorn.Data.LegacyPreset.Preset setting
F Halvorn.Data.Test.TestCase program 3 single int32 setting
F Halvorn.Data.Test.TestCase qrb_preset 10 single Halvorn.Data.Preset.Preset setting
F Halvorn.Data.Test.TestCase audio_channels 4 single Halvorn.Data.Process.AudioChannels
F Halvorn.Data.Test.TestCase simulation_time_in_samples 5 single int32
F Halvorn.Data.Test.TestCase realtime 6 single bool
M Halvorn.Test.TestSuite
F Halvorn.Test.TestSuite name 1 single string
F Halvorn.Test.TestSuite build_id 2 optional int32
F Halvorn.Test.TestSuite time 3 optional float
F Halvorn.Test.TestSuite test_cases 4 repeated Halvorn.Test.TestCase
F Halvorn.Test.TestSuite vcs 5 map string,string
M Halvorn.Data.Test.Screenshot
F Halvorn.Data.Test.Screenshot pixel_data 1 single bytes
F Halvorn.Data.Test.Screenshot width 2 single int32
F Halvorn.Data.Test.Screenshot height 3 single int32
F Halvorn.Data.Test.Screenshot format 4 single Screenshot.PixelFormat
F Halvorn.Data.Test.Screenshot id 5 single string
E Halvorn.Data.Test.Screenshot.PixelFormat PF_BGRA_8 0
E Halvorn.Data.Test.Screenshot.PixelFormat PF_BGRX_8 1
M Halvorn.Data.Test.Command
F Halvorn.Data.Test.Command action 1 single Command.ActionType
F Halvorn.Data.Test.Command plugin_index 2 single int32
F Halvorn.Data.Test.Command path 3 single string
E Halvorn.Data.Test.Command.ActionType OPEN_PLUGIN 0
E Halvorn.Data.Test.Command.ActionType CLOSE_PLUGIN 1
E Halvorn.Data.Test.Command.ActionType OPEN_GUI 2
E Halvorn.Data.Test.Command.ActionType CLOSE_GUI 3
E Halvorn.Data.Test.Command.ActionType QUIT 4
M Halvorn.Data.Test.Log
F Halvorn.Data.Test.Log message 1 single string
F Halvorn.Data.Test.Log float_data 2 repeated float
F Halvorn.Data.Test.Log int_data 3 repeated int32
M Halvorn.Interface.OSD.AskOSCTrackNumber
M Halvorn.Interface.OSD.TrackUUID
F Halvorn.Interface.OSD.TrackUUID uuid 1 single string
F Halvorn.Interface.OSD.TrackUUID source 2 single Halvorn.Interface.OSD.Source
M Halvorn.Interface.OSD.UpdateTrackInfo
M Halvorn.Interface.OSD.SubPluginInfo
F Halvorn.Interface.OSD.SubPluginInfo info 1 single string
M Halvorn.Interface.OSD.PluginVisible
F Halvorn.Interface.OSD.PluginVisible visible 1 single bool
M Halvorn.Interface.OSD.SubPluginVisible
F Halvorn.Interface.OSD.SubPluginVisible sub_plugin_index 1 single int32
M Halvorn.Interface.OSD.AskSubPluginsVisible
M Halvorn.Interface.OSD.ChangeOrder
F Halvorn.Interface.OSD.ChangeOrder sub_plugin_index 1 single int32
F Halvorn.Interface.OSD.ChangeOrder position 2 single int32
M Halvorn.Interface.OSD.SubSystemProcessOrder
F Halvorn.Interface.OSD.SubSystemProcessOrder sub_plugin_index 1 repeated int32
M Halvorn.Interface.OSD.MultiState
F Halvorn.Interface.OSD.MultiState state 1 single int32
M Halvorn.Interface.OSD.SaveToMultiState
F Halvorn.Interface.OSD.SaveToMultiState state_from 1 single int32
F Halvorn.Interface.OSD.SaveToMultiState state_to 2 single int32
M Halvorn.Interface.OSD.UndoRedo
F Halvorn.Interface.OSD.UndoRedo steps 1 single int32
M Halvorn.Interface.OSD.UndoRedoInfo
F Halvorn.Interface.OSD.UndoRedoInfo index 1 single int32
F Halvorn.Interface.OSD.UndoRedoInfo size 2 single int32
M Halvorn.Interface.OSD.CopySnapshot
M Halvorn.Interface.OSD.CopySnapshotResponse
M Halvorn.Interface.OSD.PasteSnapshot
M Halvorn.Interface.OSD.Setting
F Halvorn.Interface.OSD.Setting type 1 single int32
F Halvorn.Interface.OSD.Setting value 2 single int32
M Halvorn.Interface.OSD.SetDefaultPreset
F Halvorn.Interface.OSD.SetDefaultPreset uuid 1 single string
M Halvorn.Interface.OSD.DefaultPresetInfo
F Halvorn.Interface.OSD.DefaultPresetInfo uuid 1 single string
M Halvorn.Interface.OSD.MainOutVolume
F Halvorn.Interface.OSD.MainOutVolume selected 1 single bool
F Halvorn.Interface.OSD.MainOutVolume uuid 2 single string
M Halvorn.Interface.OSD.Meter
F Halvorn.Interface.OSD.Meter id 1 single int32
F Halvorn.Interface.OSD.Meter values 2 repeated float
M Halvorn.Interface.OSD.Parameter
F Halvorn.Interface.OSD.Parameter id 1 single int32
F Halvorn.Interface.OSD.Parameter value 2 single float
F Halvorn.Interface.OSD.Parameter type 3 single Halvorn.Interface.OSD.ValueType
M Halvorn.Interface.OSD.DawParameter
F Halvorn.Interface.OSD.DawParameter id 1 single int32
F Halvorn.Interface.OSD.DawParameter value 2 single float
F Halvorn.Interface.OSD.DawParameter type 3 single Halvorn.Interface.OSD.ValueType
M Halvorn.Interface.OSD.Parameters
F Halvorn.Interface.OSD.Parameters values 1 repeated Halvorn.Interface.OSD.Parameters.Value
M Halvorn.Interface.OSD.Parameters.Value
F Halvorn.Interface.OSD.Parameters.Value id 1 single int32
F Halvorn.Interface.OSD.Parameters.Value value 2 single float
M Halvorn.Interface.OSD.FaderTouched
F Halvorn.Interface.OSD.FaderTouched id 1 single int32
F Halvorn.Interface.OSD.FaderTouched value 2 single float
F Halvorn.Interface.OSD.FaderTouched touched 3 single bool
F Halvorn.Interface.OSD.FaderTouched type 4 single Halvorn.Interface.OSD.ValueType
M Halvorn.Interface.OSD.ParamEx
F Halvorn.Interface.OSD.ParamEx id 1 single int32
F Halvorn.Interface.OSD.ParamEx value 2 single float
F Halvorn.Interface.OSD.ParamEx name 3 single string
F Halvorn.Interface.OSD.ParamEx unit 4 single string
F Halvorn.Interface.OSD.ParamEx value_text 5 single string
F Halvorn.Interface.OSD.ParamEx num_steps 6 single int32
M Halvorn.Interface.OSD.TrackNumber
F Halvorn.Interface.OSD.TrackNumber id 1 single int32
F Halvorn.Interface.OSD.TrackNumber track_number_source 2 single Halvorn.Interface.OSD.Source
M Halvorn.Interface.OSD.SetTrackNumber
F Halvorn.Interface.OSD.SetTrackNumber id 1 single int32
M Halvorn.Interface.OSD.Select
F Halvorn.Interface.OSD.Select select 1 single bool
M Halvorn.Interface.OSD.TrackName
F Halvorn.Interface.OSD.TrackName track_name 1 single string
F Halvorn.Interface.OSD.TrackName track_name_source 2 single Halvorn.Interface.OSD.Source
M Halvorn.Interface.OSD.TrackColor
F Halvorn.Interface.OSD.TrackColor track_color 1 single int32
F Halvorn.Interface.OSD.TrackColor track_color_source 2 single Halvorn.Interface.OSD.Source
M Halvorn.Interface.OSD.ChannelConfig
F Halvorn.Interface.OSD.ChannelConfig inputs 1 single int32
F Halvorn.Interface.OSD.ChannelConfig outputs 2 single int32
M Halvorn.Interface.OSD.SetSubPlugin
F Halvorn.Interface.OSD.SetSubPlugin plugin_id 1 single string
F Halvorn.Interface.OSD.SetSubPlugin sub_plugin_index 2 single int32
F Halvorn.Interface.OSD.SetSubPlugin page_table_name 3 single string
F Halvorn.Interface.OSD.SetSubPlugin retain_values 4 single bool
F Halvorn.Interface.OSD.SetSubPlugin status 5 single int32
M Halvorn.Interface.OSD.SetSubSystemCollection
F Halvorn.Interface.OSD.SetSubSystemCollection sub_system_collection 1 single int32
M Halvorn.Interface.OSD.SubPluginIsLoaded
F Halvorn.Interface.OSD.SubPluginIsLoaded is_loaded 1 single bool
F Halvorn.Interface.OSD.SubPluginIsLoaded sub_plugin_index 2 single int32
M Halvorn.Interface.OSD.SupportsSidechain
F Halvorn.Interface.OSD.SupportsSidechain supports_sidechain 1 single bool
F Halvorn.Interface.OSD.SupportsSidechain sub_plugin_index 2 single int32
M Halvorn.Interface.OSD.RequestDisplayData
F Halvorn.Interface.OSD.RequestDisplayData values 1 repeated float
F Halvorn.Interface.OSD.RequestDisplayData sub_plugin_index 2 single int32
M Halvorn.Interface.OSD.SendDisplayData
F Halvorn.Interface.OSD.SendDisplayData values 1 repeated float
F Halvorn.Interface.OSD.SendDisplayData sub_plugin_index 2 single int32
F Halvorn.Interface.OSD.SendDisplayData valid_display_data 3 single bool
F Halvorn.Interface.OSD.SendDisplayData makeup_ratio 4 single float
F Halvorn.Interface.OSD.SendDisplayData estimate_display_curves 5 single bool
F Halvorn.Interface.OSD.SendDisplayData project_specific_handler_applied 6 single bool
M Halvorn.Interface.OSD.RequestFFTData
F Halvorn.Interface.OSD.RequestFFTData num_values 1 single int32
F Halvorn.Interface.OSD.RequestFFTData channel_config 2 single int32
F Halvorn.Interface.OSD.RequestFFTData fft_block_size 3 single int32
F Halvorn.Interface.OSD.RequestFFTData window_function 4 single int32
F Halvorn.Interface.OSD.RequestFFTData smooth_size 5 single int32
F Halvorn.Interface.OSD.RequestFFTData time_avg_attack_fract 6 single float
F Halvorn.Interface.OSD.RequestFFTData time_avg_release 7 single float
M Halvorn.Interface.OSD.SendFFTData
F Halvorn.Interface.OSD.SendFFTData channels 1 repeated Halvorn.Interface.OSD.SendFFTData.Channel
F Halvorn.Interface.OSD.SendFFTData channel_config 2 single int32
M Halvorn.Interface.OSD.SendFFTData.Channel
F Halvorn.Interface.OSD.SendFFTData.Channel values 1 repeated float
M Halvorn.Interface.OSD.DAWFeatures
F Halvorn.Interface.OSD.DAWFeatures features 1 single int32
M Halvorn.Interface.OSD.UseDAWFeatures
F Halvorn.Interface.OSD.UseDAWFeatures features 1 single int32
M Halvorn.Interface.OSD.Host
F Halvorn.Interface.OSD.Host host 1 single int32
F Halvorn.Interface.OSD.Host version 2 single string
M Halvorn.Interface.OSD.Favourite
F Halvorn.Interface.OSD.Favourite favourite 1 single bool
M Halvorn.Interface.OSD.LimitedFavourites
F Halvorn.Interface.OSD.LimitedFavourites uuids 1 repeated string
M Halvorn.File.MXMap.File
F Halvorn.File.MXMap.File skip 1 single bool
F Halvorn.File.MXMap.File maps 2 repeated PluginPagetable
F Halvorn.File.MXMap.File thumbnails 3 repeated Thumbnail
M Halvorn.File.MXMap.PluginPagetable
F Halvorn.File.MXMap.PluginPagetable skip 1 single bool
F Halvorn.File.MXMap.PluginPagetable map_name 2 single string
F Halvorn.File.MXMap.PluginPagetable map_type 3 single Halvorn.Data.Qlx.Type
F Halvorn.File.MXMap.PluginPagetable plugin_id 4 single string
F Halvorn.File.MXMap.PluginPagetable plugin_name 5 single string
F Halvorn.File.MXMap.PluginPagetable display_name 6 single string
F Halvorn.File.MXMap.PluginPagetable display_name_short 7 single string
F Halvorn.File.MXMap.PluginPagetable auto_makeup 8 single google.protobuf.FloatValue
F Halvorn.File.MXMap.PluginPagetable external_threshold 9 single google.protobuf.FloatValue
F Halvorn.File.MXMap.PluginPagetable do_fake_gr_meter 10 single bool
F Halvorn.File.MXMap.PluginPagetable voltrix_latency_in_seconds 11 single google.protobuf.FloatValue
F Halvorn.File.MXMap.PluginPagetable linear_gain_input 12 single google.protobuf.FloatValue
F Halvorn.File.MXMap.PluginPagetable linear_gain_output 13 single google.protobuf.FloatValue
F Halvorn.File.MXMap.PluginPagetable use_voltrix_input_normalling 15 single bool
F Halvorn.File.MXMap.PluginPagetable use_voltrix_output_normalling 16 single bool
F Halvorn.File.MXMap.PluginPagetable visible_state 17 single VisibleState
F Halvorn.File.MXMap.PluginPagetable favourite 18 single bool
F Halvorn.File.MXMap.PluginPagetable collection_id 19 single Halvorn.Data.Qlx.Collection
F Halvorn.File.MXMap.PluginPagetable visualization_type 20 single Halvorn.Data.Qlx.Visualization
F Halvorn.File.MXMap.PluginPagetable parameters 21 repeated ParamMapValue
F Halvorn.File.MXMap.PluginPagetable meters 22 repeated ParamMapValue
F Halvorn.File.MXMap.PluginPagetable skip_module_tag_in_preset_collection 23 single bool
F Halvorn.File.MXMap.PluginPagetable override_param_map_type_master 24 single bool
F Halvorn.File.MXMap.PluginPagetable estimate_display_curves 25 single bool
F Halvorn.File.MXMap.PluginPagetable estimate_gr_meter 26 single bool
F Halvorn.File.MXMap.PluginPagetable custom_colors 27 repeated Color
F Halvorn.File.MXMap.PluginPagetable plugin_description 28 single string
F Halvorn.File.MXMap.PluginPagetable categories 29 repeated Halvorn.Data.Qlx.Category
F Halvorn.File.MXMap.PluginPagetable plugin_description_short 30 single string
F Halvorn.File.MXMap.PluginPagetable thumbnail_version 31 single ThumbnailVersion
F Halvorn.File.MXMap.PluginPagetable supported_os 32 single SupportedOperatingSystem
F Halvorn.File.MXMap.PluginPagetable gui_type 33 single Halvorn.Data.Qlx.GUIType
F Halvorn.File.MXMap.PluginPagetable simulation_min_vol_db 34 single google.protobuf.FloatValue
F Halvorn.File.MXMap.PluginPagetable simulation_max_vol_db 35 single google.protobuf.FloatValue
R Halvorn.File.MXMap.PluginPagetable 14
M Halvorn.File.MXMap.ParamMapValue
F Halvorn.File.MXMap.ParamMapValue id 1 single google.protobuf.Int32Value
F Halvorn.File.MXMap.ParamMapValue name 2 single string
F Halvorn.File.MXMap.ParamMapValue maps_to 3 single string
F Halvorn.File.MXMap.ParamMapValue value 4 single google.protobuf.FloatValue
F Halvorn.File.MXMap.ParamMapValue squared 5 single bool
F Halvorn.File.MXMap.ParamMapValue min_value 6 single google.protobuf.FloatValue
F Halvorn.File.MXMap.ParamMapValue max_value 7 single google.protobuf.FloatValue
F Halvorn.File.MXMap.ParamMapValue bypass_value 8 single google.protobuf.FloatValue
F Halvorn.File.MXMap.ParamMapValue display_name 9 single string
F Halvorn.File.MXMap.ParamMapValue display_unit 10 single string
F Halvorn.File.MXMap.ParamMapValue multi_control 11 single bool
F Halvorn.File.MXMap.ParamMapValue multi_control_id 12 single string
F Halvorn.File.MXMap.ParamMapValue gui_quantization 13 single google.protobuf.Int32Value
F Halvorn.File.MXMap.ParamMapValue is_subsystem_index 14 single bool
F Halvorn.File.MXMap.ParamMapValue custom_group 15 single google.protobuf.Int32Value
F Halvorn.File.MXMap.ParamMapValue is_custom_value 16 single bool
F Halvorn.File.MXMap.ParamMapValue is_custom_param 17 single bool
F Halvorn.File.MXMap.ParamMapValue is_custom_min 18 single bool
F Halvorn.File.MXMap.ParamMapValue is_custom_max 19 single bool
F Halvorn.File.MXMap.ParamMapValue hidden_from_host 20 single bool
F Halvorn.File.MXMap.ParamMapValue external 21 single bool
F Halvorn.File.MXMap.ParamMapValue virtual_input 22 single google.protobuf.Int32Value
F Halvorn.File.MXMap.ParamMapValue is_midi_channel 23 single bool
F Halvorn.File.MXMap.ParamMapValue is_midi_cv_gate 24 single bool
F Halvorn.File.MXMap.ParamMapValue is_midi_cv_note 25 single bool
F Halvorn.File.MXMap.ParamMapValue midi_cc 26 single google.protobuf.Int32Value
F Halvorn.File.MXMap.ParamMapValue knob_mode 27 single KnobMode
F Halvorn.File.MXMap.ParamMapValue lead_param_value 28 single google.protobuf.FloatValue
F Halvorn.File.MXMap.ParamMapValue leader_params 29 repeated LeadParam
F Halvorn.File.MXMap.ParamMapValue lead_outcome 30 single LeadOutcome
F Halvorn.File.MXMap.ParamMapValue follow_self 31 single bool
F Halvorn.File.MXMap.ParamMapValue set_value_for_display 32 single google.protobuf.FloatValue
F Halvorn.File.MXMap.ParamMapValue is_virtual 33 single bool
F Halvorn.File.MXMap.ParamMapValue haptic_points 34 repeated HapticPoint
F Halvorn.File.MXMap.ParamMapValue display_values_resolution 35 single google.protobuf.Int32Value
M Halvorn.File.MXMap.LeadParam
F Halvorn.File.MXMap.LeadParam name 1 single string
F Halvorn.File.MXMap.LeadParam value 2 single google.protobuf.FloatValue
M Halvorn.File.MXMap.HapticPoint
F Halvorn.File.MXMap.HapticPoint action 1 single HapticAction
F Halvorn.File.MXMap.HapticPoint top_position 2 optional float
F Halvorn.File.MXMap.HapticPoint center_position 3 single float
F Halvorn.File.MXMap.HapticPoint bottom_position 4 optional float
F Halvorn.File.MXMap.HapticPoint power 5 optional float
M Halvorn.File.MXMap.Color
F Halvorn.File.MXMap.Color r 1 single int32
F Halvorn.File.MXMap.Color g 2 single int32
F Halvorn.File.MXMap.Color b 3 single int32
F Halvorn.File.MXMap.Color a 4 single int32
M Halvorn.File.MXMap.Thumbnail
F Halvorn.File.MXMap.Thumbnail version 1 single ThumbnailVersion
F Halvorn.File.MXMap.Thumbnail image 2 single Halvorn.File.QRC.Image
M Halvorn.File.MidiQRE.Address
F Halvorn.File.MidiQRE.Address type 1 single Halvorn.File.MidiQRE.Type
F Halvorn.File.MidiQRE.Address cc 2 single int32
M Halvorn.File.MidiQRE.Track
F Halvorn.File.MidiQRE.Track address 1 repeated Address
M Halvorn.File.MidiQRE.MidiMap
F Halvorn.File.MidiQRE.MidiMap file_format_version 1 single int32
F Halvorn.File.MidiQRE.MidiMap track 2 repeated Track
M Halvorn.File.MidiCC.Setting
F Halvorn.File.MidiCC.Setting CC 1 single int32
F Halvorn.File.MidiCC.Setting Invert 2 single bool
F Halvorn.File.MidiCC.Setting Parameter 3 single int32
F Halvorn.File.MidiCC.Setting RangeEnd 4 single float
F Halvorn.File.MidiCC.Setting RangeStart 5 single float
M Halvorn.File.MidiCC.SettingsList
F Halvorn.File.MidiCC.SettingsList AssetType 1 single string
F Halvorn.File.MidiCC.SettingsList FileFormatVersion 2 single int32
F Halvorn.File.MidiCC.SettingsList MidiPreferences 3 repeated Setting
F Halvorn.File.MidiCC.SettingsList Plugin 4 single string
M Halvorn.Data.Midi.Midi
F Halvorn.Data.Midi.Midi midi_cc_settings 1 repeated Halvorn.File.MidiCC.Setting
M Halvorn.File.QRC.Image
F Halvorn.File.QRC.Image magic 1 single string
F Halvorn.File.QRC.Image version 2 single uint32
F Halvorn.File.QRC.Image width 3 single uint32
F Halvorn.File.QRC.Image height 4 single uint32
F Halvorn.File.QRC.Image compression 5 single Image.Compression
F Halvorn.File.QRC.Image format 6 single Image.PixelFormat
F Halvorn.File.QRC.Image filter 7 single Image.FilterType
F Halvorn.File.QRC.Image interleave 8 single uint32
F Halvorn.File.QRC.Image data 9 single bytes
F Halvorn.File.QRC.Image hash 10 single string
F Halvorn.File.QRC.Image boundingRect 11 single Image.BoundingRect
E Halvorn.File.QRC.Image.Compression COMP_NONE 0
E Halvorn.File.QRC.Image.Compression COMP_ZSTANDARD 1
E Halvorn.File.QRC.Image.PixelFormat PF_BGRA_8 0
E Halvorn.File.QRC.Image.PixelFormat PF_BGRX_8 1
E Halvorn.File.QRC.Image.FilterType FILTER_NONE 0
E Halvorn.File.QRC.Image.FilterType FILTER_DIFF_X 1
E Halvorn.File.QRC.Image.FilterType FILTER_DIFF_Y 2
M Halvorn.HW.USB.HTDMessage
F Halvorn.HW.USB.HTDMessage message_id 1 single uint32
F Halvorn.HW.USB.HTDMessage update_firmware 2 single UpdateFirmware
F Halvorn.HW.USB.HTDMessage set_hw_info 3 single SetHWInfo
F Halvorn.HW.USB.HTDMessage set_leds 4 repeated SetLED
F Halvorn.HW.USB.HTDMessage set_led_meters 5 repeated SetLEDMeter
F Halvorn.HW.USB.HTDMessage get_hw_info 6 single bool
F Halvorn.HW.USB.HTDMessage display_write 7 single DisplayWrite
F Halvorn.HW.USB.HTDMessage set_led_rgb 8 repeated SetLEDRGB
F Halvorn.HW.USB.HTDMessage set_setting 9 single SetSetting
F Halvorn.HW.USB.HTDMessage get_setting 10 single GetSetting
F Halvorn.HW.USB.HTDMessage apply_default_settings 11 single bool
F Halvorn.HW.USB.HTDMessage set_fader 12 repeated SetFader
F Halvorn.HW.USB.HTDMessage clock 13 single uint64
F Halvorn.HW.USB.HTDMessage run_diagnostics 14 single bool
F Halvorn.HW.USB.HTDMessage midi_data 15 single Midi
F Halvorn.HW.USB.HTDMessage fader_haptic_points 16 repeated FaderHapticPoint
F Halvorn.HW.USB.HTDMessage haptic_events 17 repeated HapticEvent
F Halvorn.HW.USB.HTDMessage fader_initiate_calibration 18 repeated FaderInitiateCalibration
F Halvorn.HW.USB.HTDMessage reset_usb_timeout 19 single int32
F Halvorn.HW.USB.HTDMessage set_led_rgb_meters 20 repeated SetLEDRGBMeter
F Halvorn.HW.USB.HTDMessage set_led_rgb_meter_colors 21 repeated SetLEDRGBMeterColor
F Halvorn.HW.USB.HTDMessage cap_touch 22 single CapTouch
M Halvorn.HW.USB.UpdateFirmware
F Halvorn.HW.USB.UpdateFirmware firmware_pkt_id 1 single uint32
F Halvorn.HW.USB.UpdateFirmware firmware_data 2 single bytes
F Halvorn.HW.USB.UpdateFirmware firmware_total_bytes 3 single uint32
M Halvorn.HW.USB.SetHWInfo
F Halvorn.HW.USB.SetHWInfo serial_number 1 single string
M Halvorn.HW.USB.SetLED
F Halvorn.HW.USB.SetLED led_id 1 single uint32
F Halvorn.HW.USB.SetLED led_value 2 single float
M Halvorn.HW.USB.SetLEDMeter
F Halvorn.HW.USB.SetLEDMeter led_meter_id 1 single uint32
F Halvorn.HW.USB.SetLEDMeter led_meter_value 2 single float
F Halvorn.HW.USB.SetLEDMeter led_meter_display_mode 3 single LEDMeterMode
F Halvorn.HW.USB.SetLEDMeter led_meter_brightness 4 single float
F Halvorn.HW.USB.SetLEDMeter led_meter_param 5 single uint32
M Halvorn.HW.USB.SetLEDRGBMeter
F Halvorn.HW.USB.SetLEDRGBMeter led_rgb_meter_id 1 single uint32
F Halvorn.HW.USB.SetLEDRGBMeter led_rgb_meter_layer 2 single uint32
F Halvorn.HW.USB.SetLEDRGBMeter led_rgb_meter_value 3 single float
F Halvorn.HW.USB.SetLEDRGBMeter led_rgb_meter_display_mode 4 single LEDMeterMode
F Halvorn.HW.USB.SetLEDRGBMeter led_rgb_meter_brightness 5 single float
F Halvorn.HW.USB.SetLEDRGBMeter led_rgb_meter_param 6 single uint32
M Halvorn.HW.USB.SetLEDRGBMeterColor
F Halvorn.HW.USB.SetLEDRGBMeterColor led_rgb_meter_id 1 single uint32
F Halvorn.HW.USB.SetLEDRGBMeterColor led_rgb_meter_layer 2 single uint32
F Halvorn.HW.USB.SetLEDRGBMeterColor led_rgb_meter_start_pos 3 single float
F Halvorn.HW.USB.SetLEDRGBMeterColor led_rgb_meter_stop_pos 4 single float
F Halvorn.HW.USB.SetLEDRGBMeterColor led_rgb_meter_red 5 single uint32
F Halvorn.HW.USB.SetLEDRGBMeterColor led_rgb_meter_green 6 single uint32
F Halvorn.HW.USB.SetLEDRGBMeterColor led_rgb_meter_blue 7 single uint32
M Halvorn.HW.USB.CapTouch
F Halvorn.HW.USB.CapTouch calibrate 1 single bool
M Halvorn.HW.USB.SetFader
F Halvorn.HW.USB.SetFader fader_id 1 single uint32
F Halvorn.HW.USB.SetFader fader_position 2 single float
M Halvorn.HW.USB.SetLEDRGB
F Halvorn.HW.USB.SetLEDRGB led_rgb_id 1 single uint32
F Halvorn.HW.USB.SetLEDRGB led_rgb_red 2 single uint32
F Halvorn.HW.USB.SetLEDRGB led_rgb_green 3 single uint32
F Halvorn.HW.USB.SetLEDRGB led_rgb_blue 4 single uint32
F Halvorn.HW.USB.SetLEDRGB led_rgb_brightness 5 single float
M Halvorn.HW.USB.SetSetting
F Halvorn.HW.USB.SetSetting setting_name 1 single string
F Halvorn.HW.USB.SetSetting setting_data 2 single bytes
F Halvorn.HW.USB.SetSetting setting_data_len 3 single uint32
M Halvorn.HW.USB.GetSetting
F Halvorn.HW.USB.GetSetting setting_name 1 single string
M Halvorn.HW.USB.DisplayWrite
F Halvorn.HW.USB.DisplayWrite display_buffer 1 single bytes
F Halvorn.HW.USB.DisplayWrite reset 2 single bool
F Halvorn.HW.USB.DisplayWrite custom_graphics 3 single CustomGraphics
M Halvorn.HW.USB.CustomGraphics
F Halvorn.HW.USB.CustomGraphics display_number 1 single uint32
F Halvorn.HW.USB.CustomGraphics number_of_text_fields 2 single uint32
F Halvorn.HW.USB.CustomGraphics background_r 3 single uint32
F Halvorn.HW.USB.CustomGraphics background_g 4 single uint32
F Halvorn.HW.USB.CustomGraphics background_b 5 single uint32
F Halvorn.HW.USB.CustomGraphics text_graphics 6 repeated TextGraphics
M Halvorn.HW.USB.TextGraphics
F Halvorn.HW.USB.TextGraphics text 1 single string
F Halvorn.HW.USB.TextGraphics x 2 single uint32
F Halvorn.HW.USB.TextGraphics y 3 single uint32
F Halvorn.HW.USB.TextGraphics font_size 4 single uint32
F Halvorn.HW.USB.TextGraphics r 5 single uint32
F Halvorn.HW.USB.TextGraphics g 6 single uint32
F Halvorn.HW.USB.TextGraphics b 7 single uint32
M Halvorn.HW.USB.FaderInitiateCalibration
F Halvorn.HW.USB.FaderInitiateCalibration fader_id 1 single uint32
F Halvorn.HW.USB.FaderInitiateCalibration pos 2 single int32
M Halvorn.HW.USB.UpdateFirmwareReply
F Halvorn.HW.USB.UpdateFirmwareReply firmware_pkt_id 1 single uint32
F Halvorn.HW.USB.UpdateFirmwareReply ack 2 single UpdateFirmwareAck
M Halvorn.HW.USB.DisplayError
F Halvorn.HW.USB.DisplayError display_error_code 1 single DisplayErrorCode
M Halvorn.HW.USB.DisplayBufferStatus
F Halvorn.HW.USB.DisplayBufferStatus capacity 1 single uint32
F Halvorn.HW.USB.DisplayBufferStatus used 2 single uint32
M Halvorn.HW.USB.LEDError
F Halvorn.HW.USB.LEDError chip_id 1 single uint32
F Halvorn.HW.USB.LEDError sw_index 2 single uint32
F Halvorn.HW.USB.LEDError cs_index 3 single uint32
F Halvorn.HW.USB.LEDError error_type 4 single LEDErrorType
M Halvorn.HW.USB.SystemDiagnostics
F Halvorn.HW.USB.SystemDiagnostics led_error 2 repeated LEDError
M Halvorn.HW.USB.DTHMessage
F Halvorn.HW.USB.DTHMessage status_reply 1 single StatusReply
F Halvorn.HW.USB.DTHMessage pot_value 2 single PotValue
F Halvorn.HW.USB.DTHMessage fader_value 3 single FaderValue
F Halvorn.HW.USB.DTHMessage button_state 4 single ButtonState
F Halvorn.HW.USB.DTHMessage hw_info 5 single HwInfo
F Halvorn.HW.USB.DTHMessage setting 6 repeated SettingInfo
F Halvorn.HW.USB.DTHMessage display_error 7 single DisplayError
F Halvorn.HW.USB.DTHMessage display_buffer_usage 8 single DisplayBufferStatus
F Halvorn.HW.USB.DTHMessage system_diagnostics 9 single SystemDiagnostics
F Halvorn.HW.USB.DTHMessage update_firmware_reply 10 single UpdateFirmwareReply
F Halvorn.HW.USB.DTHMessage midi_data 11 single Midi
M Halvorn.HW.USB.StatusReply
F Halvorn.HW.USB.StatusReply status_message_id 1 single uint32
F Halvorn.HW.USB.StatusReply status_success 2 single bool
F Halvorn.HW.USB.StatusReply status_msg 3 single string
M Halvorn.HW.USB.ButtonState
F Halvorn.HW.USB.ButtonState button_index 1 single uint32
F Halvorn.HW.USB.ButtonState button_state 2 single uint32
M Halvorn.HW.USB.HwInfo
F Halvorn.HW.USB.HwInfo major_version 1 single uint32
F Halvorn.HW.USB.HwInfo minor_version 2 single uint32
F Halvorn.HW.USB.HwInfo revision_version 3 single uint32
F Halvorn.HW.USB.HwInfo build_timestamp 4 single string
F Halvorn.HW.USB.HwInfo firmware_revision 5 single string
F Halvorn.HW.USB.HwInfo mculib_revision 6 single string
M Halvorn.HW.USB.SettingInfo
F Halvorn.HW.USB.SettingInfo setting_uint 1 single SettingUint
F Halvorn.HW.USB.SettingInfo setting_str 2 single SettingString
F Halvorn.HW.USB.SettingInfo setting_bool 3 single SettingBool
F Halvorn.HW.USB.SettingInfo setting_float 4 single SettingFloat
F Halvorn.HW.USB.SettingInfo setting_byte_array 5 single SettingByteArray
M Halvorn.HW.USB.Midi
F Halvorn.HW.USB.Midi data 1 single bytes
F Halvorn.HW.USB.Midi cable 2 single uint32
M Halvorn.HW.USB.FaderHapticPoint
F Halvorn.HW.USB.FaderHapticPoint fader_index 1 single uint32
F Halvorn.HW.USB.FaderHapticPoint action_type 2 single HapticPointActionType
F Halvorn.HW.USB.FaderHapticPoint center_position 3 single float
F Halvorn.HW.USB.FaderHapticPoint power 4 single float
F Halvorn.HW.USB.FaderHapticPoint top_position 5 single float
F Halvorn.HW.USB.FaderHapticPoint bottom_position 6 single float
M Halvorn.HW.USB.HapticEvent
F Halvorn.HW.USB.HapticEvent index 1 single uint32
F Halvorn.HW.USB.HapticEvent type 2 single HapticEventType
F Halvorn.HW.USB.HapticEvent power 3 single float
F Halvorn.HW.USB.HapticEvent direction 4 single bool
M Halvorn.HW.USB.DebugMessage
F Halvorn.HW.USB.DebugMessage debug_msg 1 single string
F Halvorn.HW.USB.DebugMessage thread_info 2 repeated ThreadInfo
F Halvorn.HW.USB.DebugMessage crash_log 3 single CrashLog
M Halvorn.HW.USB.ThreadInfo
F Halvorn.HW.USB.ThreadInfo thread_name 1 single string
F Halvorn.HW.USB.ThreadInfo stack_size 2 single uint32
F Halvorn.HW.USB.ThreadInfo stack_used 3 single uint32
F Halvorn.HW.USB.ThreadInfo utilization 4 single uint32
F Halvorn.HW.USB.ThreadInfo timestamp 5 single uint32
M Halvorn.HW.USB.CrashLog
F Halvorn.HW.USB.CrashLog chunk 1 single bytes
F Halvorn.HW.USB.CrashLog last_chunk 2 single bool
M Halvorn.HW.USB.ProductionData
F Halvorn.HW.USB.ProductionData fa_serial_number 1 single string
F Halvorn.HW.USB.ProductionData fader_calibration_data 2 single bytes
M Halvorn.File.PluginInfo.PluginInfoFile
F Halvorn.File.PluginInfo.PluginInfoFile identifier 1 single string
F Halvorn.File.PluginInfo.PluginInfoFile version_number 2 single Halvorn.Data.General.VersionNumber
F Halvorn.File.PluginInfo.PluginInfoFile data_compression 3 single PluginInfoFile.Compression
F Halvorn.File.PluginInfo.PluginInfoFile data 4 single bytes
E Halvorn.File.PluginInfo.PluginInfoFile.Compression QRD_INTERNAL_COMPRESSION_NONE 0
E Halvorn.File.PluginInfo.PluginInfoFile.Compression QRD_INTERNAL_COMPRESSION_ZSTANDARD 1
M Halvorn.File.PluginInfo.PluginInfoPayload
F Halvorn.File.PluginInfo.PluginInfoPayload meta_data 1 single Halvorn.Data.PluginInfo.PluginMetadata
F Halvorn.File.PluginInfo.PluginInfoPayload dependants 3 repeated Halvorn.Data.Build.Dependant
M Halvorn.Data.PluginInfo.Parameter
F Halvorn.Data.PluginInfo.Parameter name 1 single string
F Halvorn.Data.PluginInfo.Parameter default_value 2 single float
F Halvorn.Data.PluginInfo.Parameter current_value 3 single float
F Halvorn.Data.PluginInfo.Parameter readout 4 single string
M Halvorn.Data.PluginInfo.Meter
F Halvorn.Data.PluginInfo.Meter name 1 single string
F Halvorn.Data.PluginInfo.Meter default_value 2 single float
F Halvorn.Data.PluginInfo.Meter current_value 3 single float
M Halvorn.Data.PluginInfo.ChannelConfig
F Halvorn.Data.PluginInfo.ChannelConfig num_inputs 1 single int32
F Halvorn.Data.PluginInfo.ChannelConfig num_outputs 2 single int32
F Halvorn.Data.PluginInfo.ChannelConfig num_sidechains 3 single int32
M Halvorn.Data.PluginInfo.Program
F Halvorn.Data.PluginInfo.Program id 1 single int32
F Halvorn.Data.PluginInfo.Program name 2 single string
M Halvorn.Data.PluginInfo.Plugin
F Halvorn.Data.PluginInfo.Plugin name 1 single string
F Halvorn.Data.PluginInfo.Plugin vst_id 2 single string
F Halvorn.Data.PluginInfo.Plugin parameters 3 repeated Parameter
F Halvorn.Data.PluginInfo.Plugin meters 4 repeated Meter
F Halvorn.Data.PluginInfo.Plugin channels 5 repeated ChannelConfig
F Halvorn.Data.PluginInfo.Plugin programs 6 repeated Program
M Halvorn.Data.PluginInfo.PluginMetadata
F Halvorn.Data.PluginInfo.PluginMetadata id 1 single string
F Halvorn.Data.PluginInfo.PluginMetadata name 2 single string
F Halvorn.Data.PluginInfo.PluginMetadata version 3 single string
F Halvorn.Data.PluginInfo.PluginMetadata revision 4 single string
F Halvorn.Data.PluginInfo.PluginMetadata format 5 single int32
F Halvorn.Data.PluginInfo.PluginMetadata project_name 6 single string
F Halvorn.Data.PluginInfo.PluginMetadata build_number 7 single string
F Halvorn.Data.PluginInfo.PluginMetadata hash 8 single string
M Halvorn.Data.PluginInfo.Color
F Halvorn.Data.PluginInfo.Color r 1 single float
F Halvorn.Data.PluginInfo.Color g 2 single float
F Halvorn.Data.PluginInfo.Color b 3 single float
F Halvorn.Data.PluginInfo.Color a 4 single float
M Halvorn.Data.Build.Project
F Halvorn.Data.Build.Project project_name 1 single string
F Halvorn.Data.Build.Project deploy_name 2 single string
F Halvorn.Data.Build.Project id 3 single int32
F Halvorn.Data.Build.Project formats 4 repeated Project.Format
F Halvorn.Data.Build.Project test_presets 7 repeated string
F Halvorn.Data.Build.Project symbols 8 repeated string
E Halvorn.Data.Build.Project.Format FORMAT_VST2 0
E Halvorn.Data.Build.Project.Format FORMAT_VST3 1
E Halvorn.Data.Build.Project.Format FORMAT_AU 2
E Halvorn.Data.Build.Project.Format FORMAT_AAX 3
E Halvorn.Data.Build.Project.Format FORMAT_AAXTI 4
E Halvorn.Data.Build.Project.Format FORMAT_NKS 5
E Halvorn.Data.Build.Project.Format FORMAT_QLX 6
E Halvorn.Data.Build.Project.Format FORMAT_MXO 7
M Halvorn.Data.Build.Dependant
F Halvorn.Data.Build.Dependant installer_id 1 single int32
F Halvorn.Data.Build.Dependant minimum_version 2 single string
F Halvorn.Data.Build.Dependant installer_name 3 single string
F Halvorn.Data.Build.Dependant deploy_name 4 single string
F Halvorn.Data.Build.Dependant plugin_id 5 single string
M Halvorn.Data.Build.Installer
F Halvorn.Data.Build.Installer name 1 single string
F Halvorn.Data.Build.Installer url 2 single string
F Halvorn.Data.Build.Installer url_uninstaller 3 single string
F Halvorn.Data.Build.Installer version 4 single string
F Halvorn.Data.Build.Installer project_ids 5 repeated int32
F Halvorn.Data.Build.Installer dependants 6 repeated Dependant
F Halvorn.Data.Build.Installer archs 7 repeated Installer.Arch
F Halvorn.Data.Build.Installer revision 10 single string
F Halvorn.Data.Build.Installer branch 11 single string
F Halvorn.Data.Build.Installer build_name 12 single string
F Halvorn.Data.Build.Installer build_number 13 single int32
F Halvorn.Data.Build.Installer id 14 single int32
E Halvorn.Data.Build.Installer.Arch ARCH_X86_32 0
E Halvorn.Data.Build.Installer.Arch ARCH_X86_64 1
E Halvorn.Data.Build.Installer.Arch ARCH_ARM64 2
M Halvorn.Data.Build.InstallerGroup
F Halvorn.Data.Build.InstallerGroup name 1 single string
F Halvorn.Data.Build.InstallerGroup description 2 single string
F Halvorn.Data.Build.InstallerGroup installer_ids 3 repeated int32
F Halvorn.Data.Build.InstallerGroup requirement 4 single InstallerGroup.Requirement
E Halvorn.Data.Build.InstallerGroup.Requirement REQ_REQUIRED_FEATURE 0
E Halvorn.Data.Build.InstallerGroup.Requirement REQ_REQUIRED_SUPPORT 1
E Halvorn.Data.Build.InstallerGroup.Requirement REQ_OPTIONAL_FEATURE 2
E Halvorn.Data.Build.InstallerGroup.Requirement REQ_OPTIONAL_SUPPORT 3
M Halvorn.Data.Build.Product
F Halvorn.Data.Build.Product id 1 single string
F Halvorn.Data.Build.Product litium_id 2 single string
F Halvorn.Data.Build.Product name 3 single string
F Halvorn.Data.Build.Product installer_groups 4 repeated InstallerGroup
F Halvorn.Data.Build.Product visibility_flag 5 single string
F Halvorn.Data.Build.Product manual_url 6 single string
F Halvorn.Data.Build.Product product_url 7 single string
M Halvorn.Data.Build.Platform
F Halvorn.Data.Build.Platform os 1 single Platform.OS
F Halvorn.Data.Build.Platform products 2 repeated Product
F Halvorn.Data.Build.Platform installers 3 repeated Installer
F Halvorn.Data.Build.Platform projects 4 repeated Project
F Halvorn.Data.Build.Platform url_base 5 single string
E Halvorn.Data.Build.Platform.OS OS_MACOS 0
E Halvorn.Data.Build.Platform.OS OS_WINDOWS 1
E Halvorn.Data.Build.Platform.OS OS_LINUX 2
M Halvorn.Data.Build.Build
F Halvorn.Data.Build.Build build_name 1 single string
F Halvorn.Data.Build.Build build_number 2 single int32
F Halvorn.Data.Build.Build name 3 single string
F Halvorn.Data.Build.Build state 4 single Build.State
F Halvorn.Data.Build.Build platforms 5 repeated Platform
F Halvorn.Data.Build.Build build_date 6 single google.protobuf.Timestamp
E Halvorn.Data.Build.Build.State STATE_INTERNAL 0
E Halvorn.Data.Build.Build.State STATE_STORAGE 1
E Halvorn.Data.Build.Build.State STATE_EXTERNAL_BETA 2
E Halvorn.Data.Build.Build.State STATE_PUBLIC_BETA 3
E Halvorn.Data.Build.Build.State STATE_GENERAL_AVAILABILITY 4
M Halvorn.Data.Litium.installer
F Halvorn.Data.Litium.installer version 1 single string
F Halvorn.Data.Litium.installer url 2 single string
F Halvorn.Data.Litium.installer revision 3 single string
F Halvorn.Data.Litium.installer branch 4 single string
F Halvorn.Data.Litium.installer build_name 5 single string
F Halvorn.Data.Litium.installer build_number 6 single int32
M Halvorn.Data.Litium.installers
F Halvorn.Data.Litium.installers win64 1 single installer
F Halvorn.Data.Litium.installers macOs 2 single installer
F Halvorn.Data.Litium.installers linux 3 single installer
M Halvorn.Data.Litium.price
F Halvorn.Data.Litium.price campaign 1 single string
F Halvorn.Data.Litium.price normal 2 single string
F Halvorn.Data.Litium.price campaignDecimal 3 single float
F Halvorn.Data.Litium.price normalDecimal 4 single float
M Halvorn.Data.Litium.product
F Halvorn.Data.Litium.product id 1 single string
F Halvorn.Data.Litium.product name 2 single string
F Halvorn.Data.Litium.product fullProductId 3 single string
F Halvorn.Data.Litium.product demoProductId 4 single string
F Halvorn.Data.Litium.product featureHighlight 5 single string
F Halvorn.Data.Litium.product url 6 single string
F Halvorn.Data.Litium.product legacyPdfStorageUrl 7 single string
F Halvorn.Data.Litium.product description 8 single string
F Halvorn.Data.Litium.product notSoldOnWebsite 9 single bool
F Halvorn.Data.Litium.product hasDemo 10 single bool
F Halvorn.Data.Litium.product isHardwareProduct 11 single bool
F Halvorn.Data.Litium.product isInStock 12 single bool
F Halvorn.Data.Litium.product freeProduct 13 single bool
F Halvorn.Data.Litium.product isBeta 14 single bool
F Halvorn.Data.Litium.product isVisible 15 single bool
F Halvorn.Data.Litium.product ecoSystems 16 repeated string
F Halvorn.Data.Litium.product productionRoles 17 repeated string
F Halvorn.Data.Litium.product price 18 single price
F Halvorn.Data.Litium.product images 19 map string,string
F Halvorn.Data.Litium.product installers 20 single installers
F Halvorn.Data.Litium.product includedPlugins 21 repeated string
M Halvorn.Data.Litium.query
F Halvorn.Data.Litium.query totalResults 1 single int32
F Halvorn.Data.Litium.query result 2 repeated product
M Halvorn.Data.Litium.installers_for_product
F Halvorn.Data.Litium.installers_for_product installers 1 repeated installers
M Halvorn.Data.Litium.release
F Halvorn.Data.Litium.release name 1 single string
F Halvorn.Data.Litium.release products 2 map string,installers_for_product
M Halvorn.Data.WeftChunk.FFTDisabledChannels
F Halvorn.Data.WeftChunk.FFTDisabledChannels ch_1_off 1 single bool
F Halvorn.Data.WeftChunk.FFTDisabledChannels ch_2_off 2 single bool
F Halvorn.Data.WeftChunk.FFTDisabledChannels diff_off 3 single bool
M Halvorn.Data.WeftChunk.DynamicsCurveSettings
F Halvorn.Data.WeftChunk.DynamicsCurveSettings follow_transport 2 single bool
F Halvorn.Data.WeftChunk.DynamicsCurveSettings shown_curves 4 single DynamicsCurveSettings.ShownDynamicsCurves
F Halvorn.Data.WeftChunk.DynamicsCurveSettings dynamic_range_target 5 single float
E Halvorn.Data.WeftChunk.DynamicsCurveSettings.Curve LUFS 0
E Halvorn.Data.WeftChunk.DynamicsCurveSettings.Curve DYNAMIC_RANGE 1
M Halvorn.Data.WeftChunk.WeftSettings
F Halvorn.Data.WeftChunk.WeftSettings blocksize 1 single int32
F Halvorn.Data.WeftChunk.WeftSettings channel_conf 2 single int32
F Halvorn.Data.WeftChunk.WeftSettings fft_mode 3 single int32
F Halvorn.Data.WeftChunk.WeftSettings tilt_mode 4 single int32
F Halvorn.Data.WeftChunk.WeftSettings fft_smooth 5 single int32
F Halvorn.Data.WeftChunk.WeftSettings visualization_setting 6 single int32
F Halvorn.Data.WeftChunk.WeftSettings guides_enabled 7 single bool
F Halvorn.Data.WeftChunk.WeftSettings fft_disabled_channels 8 single FFTDisabledChannels
F Halvorn.Data.WeftChunk.WeftSettings visualization_menu_enabled 9 single bool
F Halvorn.Data.WeftChunk.WeftSettings dynamics_settings 10 single DynamicsCurveSettings
M Halvorn.Data.WeftChunk.WeftChunk
F Halvorn.Data.WeftChunk.WeftChunk wefts 1 repeated Halvorn.Data.Weft.Weft
F Halvorn.Data.WeftChunk.WeftChunk active_uuid 2 single string
M Halvorn.Data.TimbreworkChunk.TimbreworkChunk
F Halvorn.Data.TimbreworkChunk.TimbreworkChunk num_bands 1 single int32
F Halvorn.Data.TimbreworkChunk.TimbreworkChunk show_band 2 repeated bool
F Halvorn.Data.TimbreworkChunk.TimbreworkChunk vintage_eq_focused 3 single bool
F Halvorn.Data.TimbreworkChunk.TimbreworkChunk focused_band 4 single int32
F Halvorn.Data.TimbreworkChunk.TimbreworkChunk vintage_eq_show_multi_curves 5 single bool
F Halvorn.Data.TimbreworkChunk.TimbreworkChunk vintage_eq_stereo_mode 6 single int32
F Halvorn.Data.TimbreworkChunk.TimbreworkChunk channel 7 single int32
F Halvorn.Data.TimbreworkChunk.TimbreworkChunk mode 8 single int32
F Halvorn.Data.TimbreworkChunk.TimbreworkChunk tilt 9 single int32
F Halvorn.Data.TimbreworkChunk.TimbreworkChunk smoothing 10 single int32
F Halvorn.Data.TimbreworkChunk.TimbreworkChunk block_size 11 single int32
M Halvorn.Data.DorvikExciterChunk.GraphSettings
F Halvorn.Data.DorvikExciterChunk.GraphSettings diff_scaling_option 1 single int32
F Halvorn.Data.DorvikExciterChunk.GraphSettings auto_scale 2 single bool
F Halvorn.Data.DorvikExciterChunk.GraphSettings analyzer_tilt_option 3 single int32
M Halvorn.Data.DorvikExciterChunk.DorvikExciterSettings
F Halvorn.Data.DorvikExciterChunk.DorvikExciterSettings graph_settings 1 single GraphSettings
M Halvorn.Data.StripControlPIChunk.CollapsedSubsystem
F Halvorn.Data.StripControlPIChunk.CollapsedSubsystem subsystem_id 1 single int32
F Halvorn.Data.StripControlPIChunk.CollapsedSubsystem collapsed 2 single bool
M Halvorn.Data.StripControlPIChunk.StripControlPISettingsChunk
F Halvorn.Data.StripControlPIChunk.StripControlPISettingsChunk collapsed_subsystem 1 repeated CollapsedSubsystem
M Halvorn.Data.MosaicChunk.MosaicChunk
F Halvorn.Data.MosaicChunk.MosaicChunk selected_layer 1 single int32
M Halvorn.Data.QuillonChunk.QuillonStateChunk
F Halvorn.Data.QuillonChunk.QuillonStateChunk upper_preset 1 single int32
F Halvorn.Data.QuillonChunk.QuillonStateChunk lower_preset 2 single int32
F Halvorn.Data.QuillonChunk.QuillonStateChunk previous_sustain_mode 3 single float
F Halvorn.Data.QuillonChunk.QuillonStateChunk unison_active 4 single bool
M Halvorn.Data.VoltrixChunk.CustomNames
F Halvorn.Data.VoltrixChunk.CustomNames index 1 single int32
F Halvorn.Data.VoltrixChunk.CustomNames names 2 single string
M Halvorn.Data.VoltrixChunk.VoltrixChunk
F Halvorn.Data.VoltrixChunk.VoltrixChunk custom_names 1 repeated CustomNames
M Halvorn.Data.RigBayChunk.PedalOnOffStatus
F Halvorn.Data.RigBayChunk.PedalOnOffStatus module_id 1 single int32
F Halvorn.Data.RigBayChunk.PedalOnOffStatus should_turn_on 2 single bool
M Halvorn.Data.RigBayChunk.RigBayChunk
F Halvorn.Data.RigBayChunk.RigBayChunk program_number 1 single int32
F Halvorn.Data.RigBayChunk.RigBayChunk pedal_status 2 repeated PedalOnOffStatus
F Halvorn.Data.RigBayChunk.RigBayChunk fx_status 3 repeated PedalOnOffStatus
M Halvorn.Data.IRData.IRData
F Halvorn.Data.IRData.IRData samples 1 repeated float
F Halvorn.Data.IRData.IRData channels 2 single int32
F Halvorn.Data.IRData.IRData samplerate 3 single int32
F Halvorn.Data.IRData.IRData basepath 4 single string
F Halvorn.Data.IRData.IRData path 5 single string
M Halvorn.Data.OrvaneChunk.List
F Halvorn.Data.OrvaneChunk.List data 1 repeated float
M Halvorn.Data.OrvaneChunk.CustomData
F Halvorn.Data.OrvaneChunk.CustomData custom_paths 1 repeated string
F Halvorn.Data.OrvaneChunk.CustomData nr_data_entries 2 single int32
F Halvorn.Data.OrvaneChunk.CustomData data_entries_size 3 repeated int32
F Halvorn.Data.OrvaneChunk.CustomData custom_data 4 repeated List
M Halvorn.Data.OrvaneChunk.OrvaneChunk
F Halvorn.Data.OrvaneChunk.OrvaneChunk data 1 single CustomData
E Halvorn.Data.Qlx.Visualization QLX_VISUALIZATION_GRID 0
E Halvorn.Data.Qlx.Visualization QLX_VISUALIZATION_CIRCLE 1
E Halvorn.Data.Qlx.GUIType NATIVE 0
E Halvorn.Data.Qlx.GUIType STREAMING_VARIANT_1 1
M Halvorn.Data.Weft.MeterMapping
F Halvorn.Data.Weft.MeterMapping mode 1 single MeterMapping.MeterMode
F Halvorn.Data.Weft.MeterMapping meters 2 repeated Halvorn.Data.Weft.Meter
E Halvorn.Data.Weft.MeterMapping.MeterMode mode_off 0
E Halvorn.Data.Weft.MeterMapping.MeterMode mode_min 1
E Halvorn.Data.Weft.MeterMapping.MeterMode mode_max 2
E Halvorn.Data.Weft.MeterMapping.MeterMode mode_mult 3
E Halvorn.Data.Weft.MeterMapping.MeterMode mode_add 4
E Halvorn.Command.Plugin.StreamingHost UNKNOWN 0
E Halvorn.Command.Plugin.StreamingHost NONE 1
E Halvorn.Command.Plugin.StreamingHost WEFT_DESIGNER 2
E Halvorn.Command.Plugin.StreamingHost WEFT_VIEWER 3
E Halvorn.Command.Plugin.StreamingHost WEFT_MASTERING_SUITE 4
E Halvorn.Command.Plugin.StreamingHost WEFT_MIXING_SUITE 5
E Halvorn.Command.Plugin.StreamingHost TIMBREWORK 6
E Halvorn.Command.Plugin.StreamingHost TIMBREWORK_STREAMING_WEFT_MIXING 7
E Halvorn.Interface.DAWControl.TouchState UNKNOWN_TOUCH 0
E Halvorn.Interface.DAWControl.TouchState TOUCHED 1
E Halvorn.Interface.DAWControl.TouchState RELEASED 2
E Halvorn.Interface.DAWControl.MeterType UNKNOWN_METER 0
E Halvorn.Interface.DAWControl.MeterType PEAK 1
E Halvorn.Interface.DAWControl.MeterType VU 2
E Halvorn.Interface.DAWControl.Command NO_COMMAND 0
E Halvorn.Interface.DAWControl.Command RESET 1
E Halvorn.Interface.DAWControl.Command ENABLE 2
E Halvorn.Interface.DAWControl.Command DISABLE 3
E Halvorn.Interface.DAWControl.Command PING 4
E Halvorn.Interface.DAWControl.Command PONG 5
E Halvorn.Interface.DAWControl.Command PLUGIN 6
E Halvorn.Data.Probe.Scaling Lin 0
E Halvorn.Data.Probe.Scaling DB 1
E Halvorn.Data.Probe.Scaling AbsLin 2
E Halvorn.Interface.OSD.ValueType eChangeValueTypeNormalRelative 0
E Halvorn.Interface.OSD.ValueType eChangeValueTypeAbsolute 1
E Halvorn.Interface.OSD.ValueType eChangeValueTypeDerativeRelative 2
E Halvorn.Interface.OSD.ValueType eChangeValueTypedBRelative 3
E Halvorn.Interface.OSD.ValueType eChangeValueTypeDentInMiddle 4
E Halvorn.Interface.OSD.ValueType eChangeValueTypeDiscreteWraparound 5
E Halvorn.Interface.OSD.ValueType eChangeValueTypeAdditiveRelative 6
E Halvorn.Interface.OSD.Source eValueFromUser 0
E Halvorn.Interface.OSD.Source eValueFromHost 1
E Halvorn.Interface.OSD.Source eValueFromApp 2
E Halvorn.Interface.OSD.Source eValueNumberOfSources 3
E Halvorn.File.MidiQRE.Type FADER 0
E Halvorn.File.MidiQRE.Type SOLO 1
E Halvorn.File.MidiQRE.Type MUTE 2
E Halvorn.File.MidiQRE.Type SELECT 3
E Halvorn.File.MidiQRE.Type KNOB 4
M Halvorn.Interface.OSD.ServerMsg
F Halvorn.Interface.OSD.ServerMsg parameter 1 single Parameter msg
F Halvorn.Interface.OSD.ServerMsg daw_parameter 2 single DawParameter msg
F Halvorn.Interface.OSD.ServerMsg parameters 3 single Parameters msg
F Halvorn.Interface.OSD.ServerMsg fader_touched 5 single FaderTouched msg
F Halvorn.Interface.OSD.ServerMsg daw_fader_touched 6 single DawFaderTouched msg
F Halvorn.Interface.OSD.ServerMsg select 7 single Select msg
F Halvorn.Interface.OSD.ServerMsg track_number 8 single TrackNumber msg
F Halvorn.Interface.OSD.ServerMsg ask_next_track_number_response 9 single AskNextTrackNumberResponse msg
F Halvorn.Interface.OSD.ServerMsg request_track_number_response 10 single RequestTrackNumberResponse msg
F Halvorn.Interface.OSD.ServerMsg track_number_released 11 single TrackNumberReleased msg
F Halvorn.Interface.OSD.ServerMsg track_name 12 single TrackName msg
F Halvorn.Interface.OSD.ServerMsg track_color 13 single TrackColor msg
F Halvorn.Interface.OSD.ServerMsg request_display_data 14 single RequestDisplayData msg
F Halvorn.Interface.OSD.ServerMsg request_fft_data 15 single RequestFFTData msg
F Halvorn.Interface.OSD.ServerMsg set_sub_plugin 16 single SetSubPlugin msg
F Halvorn.Interface.OSD.ServerMsg favourite 18 single Favourite msg
F Halvorn.Interface.OSD.ServerMsg limited_favourites 19 single LimitedFavourites msg
F Halvorn.Interface.OSD.ServerMsg main_out_volume 20 single MainOutVolume msg
F Halvorn.Interface.OSD.ServerMsg change_order 21 single ChangeOrder msg
F Halvorn.Interface.OSD.ServerMsg preset_op 22 single Halvorn.Command.Plugin.PresetOp msg
F Halvorn.Interface.OSD.ServerMsg multi_state 23 single MultiState msg
F Halvorn.Interface.OSD.ServerMsg setting 26 single Setting msg
F Halvorn.Interface.OSD.ServerMsg undo_redo 27 single UndoRedo msg
F Halvorn.Interface.OSD.ServerMsg plugin_visible 34 single PluginVisible msg
F Halvorn.Interface.OSD.ServerMsg save_to_multi_state 35 single SaveToMultiState msg
F Halvorn.Interface.OSD.ServerMsg set_sub_system_collection 36 single SetSubSystemCollection msg
F Halvorn.Interface.OSD.ServerMsg sub_plugin_visible 37 single SubPluginVisible msg
F Halvorn.Interface.OSD.ServerMsg set_default_preset 38 single SetDefaultPreset msg
F Halvorn.Interface.OSD.ServerMsg copy_snapshot 39 single CopySnapshot msg
F Halvorn.Interface.OSD.ServerMsg paste_snapshot 40 single PasteSnapshot msg
F Halvorn.Interface.OSD.ServerMsg update_track_info 41 single UpdateTrackInfo msg
R Halvorn.Interface.OSD.ServerMsg 4
R Halvorn.Interface.OSD.ServerMsg 24
R Halvorn.Interface.OSD.ServerMsg 25
M Halvorn.Test.TestCase
F Halvorn.Test.TestCase name 1 single string
F Halvorn.Test.TestCase build_id 2 optional int32
F Halvorn.Test.TestCase plugin_name 3 single string
F Halvorn.Test.TestCase plugin_version 4 single string
F Halvorn.Test.TestCase settings 5 map string,string
F Halvorn.Test.TestCase result 6 map string,string
F Halvorn.Test.TestCase passed 7 single bool
F Halvorn.Test.TestCase error 8 optional string
M Halvorn.Interface.OSD.RequestTrackNumberResponse
F Halvorn.Interface.OSD.RequestTrackNumberResponse id 1 single int32
M Halvorn.Interface.OSD.AskNextTrackNumberResponse
F Halvorn.Interface.OSD.AskNextTrackNumberResponse id 1 single int32
M Halvorn.Interface.OSD.TrackNumberReleased
F Halvorn.Interface.OSD.TrackNumberReleased id 1 single int32
M Halvorn.Interface.OSD.AskNextTrackNumber
M Halvorn.Interface.OSD.RequestTrackNumber
M Halvorn.Interface.OSD.TrackRequestStatusBusy
M Halvorn.Interface.OSD.SelectReply
M Halvorn.Interface.OSD.TrackNameRequest
M Halvorn.Interface.OSD.DawMeter
F Halvorn.Interface.OSD.DawMeter id 1 single int32
F Halvorn.Interface.OSD.DawMeter values 2 repeated float
M Halvorn.Interface.OSD.DawFaderTouched
F Halvorn.Interface.OSD.DawFaderTouched id 1 single int32
F Halvorn.Interface.OSD.DawFaderTouched value 2 single float
F Halvorn.Interface.OSD.DawFaderTouched touched 3 single bool
F Halvorn.Interface.OSD.DawFaderTouched type 4 single ValueType
M Halvorn.HW.USB.PotValue
F Halvorn.HW.USB.PotValue pot_index 1 single uint32
F Halvorn.HW.USB.PotValue pot_delta_angle 2 single float
F Halvorn.HW.USB.PotValue touch_state 3 single TouchState
M Halvorn.HW.USB.FaderValue
F Halvorn.HW.USB.FaderValue fader_index 1 single uint32
F Halvorn.HW.USB.FaderValue fader_value 2 single float
F Halvorn.HW.USB.FaderValue touch_state 3 single TouchState
M Halvorn.HW.USB.SettingUint
F Halvorn.HW.USB.SettingUint name 1 single string
F Halvorn.HW.USB.SettingUint value 2 single uint32
F Halvorn.HW.USB.SettingUint value_default 3 single uint32
F Halvorn.HW.USB.SettingUint value_min 4 single uint32
F Halvorn.HW.USB.SettingUint value_max 5 single uint32
M Halvorn.HW.USB.SettingString
F Halvorn.HW.USB.SettingString name 1 single string
F Halvorn.HW.USB.SettingString value 2 single string
F Halvorn.HW.USB.SettingString value_default 3 single string
M Halvorn.HW.USB.SettingBool
F Halvorn.HW.USB.SettingBool name 1 single string
F Halvorn.HW.USB.SettingBool value 2 single bool
F Halvorn.HW.USB.SettingBool value_default 3 single bool
M Halvorn.HW.USB.SettingFloat
F Halvorn.HW.USB.SettingFloat name 1 single string
F Halvorn.HW.USB.SettingFloat value 2 single float
F Halvorn.HW.USB.SettingFloat value_default 3 single float
F Halvorn.HW.USB.SettingFloat value_min 4 single float
F Halvorn.HW.USB.SettingFloat value_max 5 single float
M Halvorn.HW.USB.SettingByteArray
F Halvorn.HW.USB.SettingByteArray name 1 single string
F Halvorn.HW.USB.SettingByteArray values 2 single bytes
F Halvorn.HW.USB.SettingByteArray value_default 3 single uint32
M Halvorn.Interface.OSD.ClientMsg
F Halvorn.Interface.OSD.ClientMsg meter 1 single Meter msg
F Halvorn.Interface.OSD.ClientMsg daw_meter 2 single DawMeter msg
F Halvorn.Interface.OSD.ClientMsg daw_parameter 3 single DawParameter msg
F Halvorn.Interface.OSD.ClientMsg param_ex 4 single ParamEx msg
F Halvorn.Interface.OSD.ClientMsg select 5 single Select msg
F Halvorn.Interface.OSD.ClientMsg track_number 6 single TrackNumber msg
F Halvorn.Interface.OSD.ClientMsg ask_next_track_number 7 single AskNextTrackNumber msg
F Halvorn.Interface.OSD.ClientMsg request_track_number 8 single RequestTrackNumber msg
F Halvorn.Interface.OSD.ClientMsg track_name 9 single TrackName msg
F Halvorn.Interface.OSD.ClientMsg track_name_request 10 single TrackNameRequest msg
F Halvorn.Interface.OSD.ClientMsg track_color 11 single TrackColor msg
F Halvorn.Interface.OSD.ClientMsg send_display_data 12 single SendDisplayData msg
F Halvorn.Interface.OSD.ClientMsg send_fft_data 13 single SendFFTData msg
F Halvorn.Interface.OSD.ClientMsg set_sub_plugin 14 single SetSubPlugin msg
F Halvorn.Interface.OSD.ClientMsg sub_plugin_is_loaded 15 single SubPluginIsLoaded msg
F Halvorn.Interface.OSD.ClientMsg supports_sidechain 16 single SupportsSidechain msg
F Halvorn.Interface.OSD.ClientMsg channel_config 20 single ChannelConfig msg
F Halvorn.Interface.OSD.ClientMsg host 21 single Host msg
F Halvorn.Interface.OSD.ClientMsg daw_features 22 single DAWFeatures msg
F Halvorn.Interface.OSD.ClientMsg use_daw_features 23 single UseDAWFeatures msg
F Halvorn.Interface.OSD.ClientMsg favourite 24 single Favourite msg
F Halvorn.Interface.OSD.ClientMsg limited_favourites 25 single LimitedFavourites msg
F Halvorn.Interface.OSD.ClientMsg ask_osc_track_number 26 single AskOSCTrackNumber msg
F Halvorn.Interface.OSD.ClientMsg track_uuid 27 single TrackUUID msg
F Halvorn.Interface.OSD.ClientMsg sub_plugin_info 28 single SubPluginInfo msg
F Halvorn.Interface.OSD.ClientMsg main_out_volume 29 single MainOutVolume msg
F Halvorn.Interface.OSD.ClientMsg sub_system_process_order 30 single SubSystemProcessOrder msg
F Halvorn.Interface.OSD.ClientMsg preset_list 31 single Halvorn.Command.Plugin.PresetList msg
F Halvorn.Interface.OSD.ClientMsg multi_state 32 single MultiState msg
F Halvorn.Interface.OSD.ClientMsg undo_redo_info 33 single UndoRedoInfo msg
F Halvorn.Interface.OSD.ClientMsg set_sub_system_collection 34 single SetSubSystemCollection msg
F Halvorn.Interface.OSD.ClientMsg ask_sub_plugins_visible 35 single AskSubPluginsVisible msg
F Halvorn.Interface.OSD.ClientMsg default_preset_info 36 single DefaultPresetInfo msg
F Halvorn.Interface.OSD.ClientMsg plugin_metadata 37 single Halvorn.Data.PluginInfo.PluginMetadata msg
F Halvorn.Interface.OSD.ClientMsg copy_snapshot_response 38 single CopySnapshotResponse msg
M Halvorn.Command.Plugin.LoadedIRRequest
M Halvorn.Command.Plugin.LoadedIR
F Halvorn.Command.Plugin.LoadedIR basepath 1 single string
F Halvorn.Command.Plugin.LoadedIR path 2 single string
M Halvorn.Command.Plugin.OrvaneData
F Halvorn.Command.Plugin.OrvaneData ir_data 1 single Halvorn.Data.IRData.IRData
M Halvorn.Command.Plugin.PrintParam
M Halvorn.Command.Plugin.SetQLXMetadata
M Halvorn.Data.AvailableSubplugins.AvailableSubplugins
F Halvorn.Data.AvailableSubplugins.AvailableSubplugins module 1 repeated Subpluginfo
M Halvorn.Data.DorvikExciterChunk.GraphSettingsChanged
M Halvorn.Data.TimbreworkChunk.TimbreworkChunkChanged
M Halvorn.Data.Test.ConverToQRB
M Halvorn.Data.LegacyPreset.ExternalParameter
F Halvorn.Data.LegacyPreset.ExternalParameter index 1 single int32
F Halvorn.Data.LegacyPreset.ExternalParameter value 2 single int32
M Halvorn.Data.LegacyPreset.CustomNames
F Halvorn.Data.LegacyPreset.CustomNames Module 1 single string
F Halvorn.Data.LegacyPreset.CustomNames Parameter 2 repeated string
M Halvorn.Data.LegacyPreset.ExtendedFeaturesParameterData
F Halvorn.Data.LegacyPreset.ExtendedFeaturesParameterData ExtendedFeaturesParameters 1 repeated google.protobuf.ListValue
M Halvorn.Data.ParameterMapping.MacroProcessingInfo
F Halvorn.Data.ParameterMapping.MacroProcessingInfo follower_mappings 1 repeated MacroFollowerMapping
M Halvorn.Data.Preset.PresetData
F Halvorn.Data.Preset.PresetData presets 2 repeated Preset
M Halvorn.Data.Preset.ImageData
F Halvorn.Data.Preset.ImageData images 1 map string,string
M Halvorn.Data.Probe.RMSMeter
F Halvorn.Data.Probe.RMSMeter internal_sample_rate 1 single int32
F Halvorn.Data.Probe.RMSMeter downsampling_method 2 single RMSMeter.DownsamplingMethod
F Halvorn.Data.Probe.RMSMeter min_num_samples 3 single int32
F Halvorn.Data.Probe.RMSMeter hold_time 4 single float
E Halvorn.Data.Probe.RMSMeter.DownsamplingMethod Uniform 0
E Halvorn.Data.Probe.RMSMeter.DownsamplingMethod Random 1
E Halvorn.Data.Probe.RMSMeter.DownsamplingMethod Max 2
E Halvorn.Data.Probe.RMSMeter.DownsamplingMethod Max_Abs 3
E Halvorn.Data.Probe.RMSMeter.DownsamplingMethod Min 4
M Halvorn.Data.Probe.RMSMeterConfiguration
F Halvorn.Data.Probe.RMSMeterConfiguration hold_time 1 single float
M Halvorn.Data.ProcessState.ExtendedFeatures
F Halvorn.Data.ProcessState.ExtendedFeatures extended_features_parameters 1 repeated Halvorn.Data.ProcessState.Parameter
M Halvorn.Data.ProcessState.ExternalParameter
F Halvorn.Data.ProcessState.ExternalParameter external_index 1 single int32
F Halvorn.Data.ProcessState.ExternalParameter internal_index 2 single int32
M Halvorn.Data.ProcessState.SignalChainInfo
F Halvorn.Data.ProcessState.SignalChainInfo signal_chain 1 repeated Halvorn.Data.PatchForwardNode.PatchForwardNode
M Halvorn.Data.ProcessState.ParameterMappingDetails
F Halvorn.Data.ProcessState.ParameterMappingDetails mapping_info 1 single Halvorn.Data.ParameterMapping.ParameterMappingInfo
M Halvorn.Data.ProcessState.CustomNames
F Halvorn.Data.ProcessState.CustomNames module 1 single string
F Halvorn.Data.ProcessState.CustomNames parameter 2 repeated string
M Halvorn.Data.Weft.MacroParamContext
F Halvorn.Data.Weft.MacroParamContext description 1 single string
M Halvorn.Data.Weft.MappingPoint
F Halvorn.Data.Weft.MappingPoint parameter_value 1 single float
F Halvorn.Data.Weft.MappingPoint macro_mapping_value 2 single float
M Halvorn.Data.Weft.Meter
F Halvorn.Data.Weft.Meter module_id 1 single int32
F Halvorn.Data.Weft.Meter meter 2 single int32
M Halvorn.File.PresetTextProxy.PresetTextProxy
F Halvorn.File.PresetTextProxy.PresetTextProxy presets 1 repeated Halvorn.Data.Preset.Preset
F Halvorn.File.PresetTextProxy.PresetTextProxy qrb 4 single Halvorn.File.QRB.QRB
M Halvorn.File.QRC.Image.BoundingRect
F Halvorn.File.QRC.Image.BoundingRect top 1 single uint32
F Halvorn.File.QRC.Image.BoundingRect right 2 single uint32
F Halvorn.File.QRC.Image.BoundingRect bottom 3 single uint32
F Halvorn.File.QRC.Image.BoundingRect left 4 single uint32
M Halvorn.Data.WeftChunk.DynamicsCurveSettings.ShownDynamicsCurves
F Halvorn.Data.WeftChunk.DynamicsCurveSettings.ShownDynamicsCurves main_curve 1 single DynamicsCurveSettings.Curve
F Halvorn.Data.WeftChunk.DynamicsCurveSettings.ShownDynamicsCurves show_sc 2 single bool
F Halvorn.Data.WeftChunk.DynamicsCurveSettings.ShownDynamicsCurves show_target 3 single bool
F Halvorn.Data.WeftChunk.DynamicsCurveSettings.ShownDynamicsCurves show_peak 4 single bool
F Halvorn.Data.WeftChunk.DynamicsCurveSettings.ShownDynamicsCurves show_histogram 5 single bool
E Halvorn.Data.ParameterMapping.FollowerMappingMode MODE_UNKNOWN 0
E Halvorn.Data.ParameterMapping.FollowerMappingMode MODE_CONTINOUS 1
E Halvorn.Data.ParameterMapping.FollowerMappingMode MODE_DISCRETE 2
E Halvorn.Data.Qlx.Type QLX_TYPE_OTHER 0
E Halvorn.Data.Qlx.Type QLX_TYPE_UAD_DESKAPP 1
E Halvorn.Data.Qlx.Type QLX_TYPE_MIXDECK1_FILTER 2
E Halvorn.Data.Qlx.Type QLX_TYPE_MIXDECK1_PRE_AMP 3
E Halvorn.Data.Qlx.Type QLX_TYPE_MIXDECK1_SHAPE 4
E Halvorn.Data.Qlx.Type QLX_TYPE_MIXDECK1_EQUALIZER 5
E Halvorn.Data.Qlx.Type QLX_TYPE_MIXDECK1_COMPRESSOR 6
E Halvorn.Data.Qlx.Type QLX_TYPE_MIXDECK1_DRIVE 7
E Halvorn.Data.Qlx.Type QLX_TYPE_VOLTRIX_MODULE 8
E Halvorn.Data.Qlx.Type QLX_TYPE_RIG_BAY_MODULE 9
E Halvorn.Data.Qlx.Type QLX_TYPE_RIG_BAY_CAB_SUB_MODULE 10
E Halvorn.Data.Qlx.Type QLX_TYPE_WEFT_MASTERING 11
E Halvorn.Data.Qlx.Type QLX_TYPE_WEFT_MIXING 12
E Halvorn.Data.Qlx.Type QLX_TYPE_TIMBREWORK_VINTAGE_EQ 13
E Halvorn.Data.Qlx.Category QLX_CATEGORY_NONE 0
E Halvorn.Data.Qlx.Category QLX_CATEGORY_AMPS 1
E Halvorn.Data.Qlx.Category QLX_CATEGORY_CABS 2
E Halvorn.Data.Qlx.Category QLX_CATEGORY_PEDALS 3
E Halvorn.Data.Qlx.Category QLX_CATEGORY_DELAYS 4
E Halvorn.Data.Qlx.Category QLX_CATEGORY_DISTORTION 5
E Halvorn.Data.Qlx.Category QLX_CATEGORY_DYNAMICS 6
E Halvorn.Data.Qlx.Category QLX_CATEGORY_EQ_AND_FILTER 7
E Halvorn.Data.Qlx.Category QLX_CATEGORY_IMAGING 8
E Halvorn.Data.Qlx.Category QLX_CATEGORY_INSTRUMENT 9
E Halvorn.Data.Qlx.Category QLX_CATEGORY_EFFECTS 10
E Halvorn.Data.Qlx.Category QLX_CATEGORY_MODULATION 11
E Halvorn.Data.Qlx.Category QLX_CATEGORY_PITCH_SHIFT 12
E Halvorn.Data.Qlx.Category QLX_CATEGORY_REVERB 13
E Halvorn.Data.Qlx.Category QLX_CATEGORY_TOOLS_AND_UTILITIES 14
E Halvorn.Data.Qlx.Category QLX_CATEGORY_PITCH_CORRECTION 15
E Halvorn.Data.Qlx.Collection QLX_COLLECTION_NONE 0
E Halvorn.Data.Qlx.Collection * 1
E Halvorn.Data.Qlx.Collection * 2
E Halvorn.Data.Qlx.Collection QLX_COLLECTION_MIXDECK1_BRACKWEN_LIMITED_FLINT_WARPER 3
E Halvorn.Data.Qlx.Collection * 4
E Halvorn.Data.Qlx.Collection * 5
E Halvorn.Data.Qlx.Collection * 6
E Halvorn.Data.Qlx.Collection * 7
E Halvorn.Data.Qlx.Collection * 8
E Halvorn.Data.Qlx.Collection * 9
E Halvorn.Data.Qlx.Collection * 10
E Halvorn.Data.Qlx.Collection * 11
E Halvorn.Data.Qlx.Collection * 12
E Halvorn.Data.Qlx.Collection * 13
E Halvorn.Data.Qlx.Collection * 14
E Halvorn.File.MXMap.KnobMode KNOB_MODE_NORMAL 0
E Halvorn.File.MXMap.KnobMode KNOB_MODE_SINGLE_QUANTIZED 1
E Halvorn.File.MXMap.KnobMode KNOB_MODE_SINGLE 2
E Halvorn.File.MXMap.KnobMode KNOB_MODE_NORMAL_QUANTIZED 3
E Halvorn.File.MXMap.KnobMode KNOB_MODE_BIPOLAR_QUANTIZED 4
E Halvorn.File.MXMap.KnobMode KNOB_MODE_BIPOLAR 5
E Halvorn.File.MXMap.KnobMode KNOB_MODE_REVERSED_QUANTIZED 6
E Halvorn.File.MXMap.KnobMode KNOB_MODE_REVERSED 7
E Halvorn.File.MXMap.KnobMode KNOB_MODE_SPREAD 8
E Halvorn.File.MXMap.KnobMode KNOB_MODE_SPREAD_REVERSED 9
E Halvorn.File.MXMap.KnobMode KNOB_MODE_DISCRETE 10
E Halvorn.File.MXMap.LeadOutcome LEAD_OUTCOME_UNDEFINED 0
E Halvorn.File.MXMap.LeadOutcome LEAD_OUTCOME_OFF 1
E Halvorn.File.MXMap.LeadOutcome LEAD_OUTCOME_ON 2
E Halvorn.File.MXMap.LeadOutcome LEAD_OUTCOME_ACTIVE 3
E Halvorn.File.MXMap.LeadOutcome LEAD_OUTCOME_INACTIVE 4
E Halvorn.File.MXMap.HapticAction HAPTIC_ACTION_TICK 0
E Halvorn.File.MXMap.HapticAction HAPTIC_ACTION_SNAP 1
E Halvorn.File.MXMap.ThumbnailVersion NONE 0
E Halvorn.File.MXMap.ThumbnailVersion NATIVE 1
E Halvorn.File.MXMap.ThumbnailVersion WEFT_MIXING 2
E Halvorn.File.MXMap.VisibleState VISIBLE_STATE_VISIBLE 0
E Halvorn.File.MXMap.VisibleState VISIBLE_STATE_PENDING_HIDDEN 1
E Halvorn.File.MXMap.VisibleState VISIBLE_STATE_HIDDEN 2
E Halvorn.File.MXMap.SupportedOperatingSystem SUPPORTED_OS_ALL 0
E Halvorn.File.MXMap.SupportedOperatingSystem SUPPORTED_OS_MACOS 1
E Halvorn.File.MXMap.SupportedOperatingSystem SUPPORTED_OS_WINDOWS 2
E Halvorn.File.MXMap.SupportedOperatingSystem SUPPORTED_OS_LINUX 3
E Halvorn.HW.USB.UpdateFirmwareAck ACK 0
E Halvorn.HW.USB.UpdateFirmwareAck NACK 1
E Halvorn.HW.USB.LEDErrorType OPEN 0
E Halvorn.HW.USB.LEDErrorType SHORT 1
E Halvorn.HW.USB.LEDErrorType UNSPECIFIED 2
E Halvorn.HW.USB.DisplayErrorCode UNSPECIFIED_ERROR 0
E Halvorn.HW.USB.DisplayErrorCode DECODE_ERROR 1
E Halvorn.HW.USB.DisplayErrorCode PACKET_INDEX_ERROR 2
E Halvorn.HW.USB.DisplayErrorCode BUFFER_FULL_ERROR 3
E Halvorn.HW.USB.DisplayErrorCode CORRUPTED_DATA_ERROR 4
E Halvorn.HW.USB.TouchState TOUCHED 0
E Halvorn.HW.USB.TouchState HELD 1
E Halvorn.HW.USB.TouchState RELEASED 2
E Halvorn.HW.USB.TouchState NO_TOUCH 3
E Halvorn.HW.USB.LEDMeterMode SINGLE_QUANTIZED 0
E Halvorn.HW.USB.LEDMeterMode SINGLE 1
E Halvorn.HW.USB.LEDMeterMode NORMAL_QUANTIZED 2
E Halvorn.HW.USB.LEDMeterMode NORMAL 3
E Halvorn.HW.USB.LEDMeterMode BIDIRECTIONAL_QUANTIZED 4
E Halvorn.HW.USB.LEDMeterMode BIDIRECTIONAL 5
E Halvorn.HW.USB.LEDMeterMode REVERSED_QUANTIZED 6
E Halvorn.HW.USB.LEDMeterMode REVERSED 7
E Halvorn.HW.USB.LEDMeterMode SPREAD 8
E Halvorn.HW.USB.LEDMeterMode DISCRETE 9
E Halvorn.HW.USB.HapticPointActionType CLEAR_ALL_POINTS 0
E Halvorn.HW.USB.HapticPointActionType ADD_TICK_POINT 1
E Halvorn.HW.USB.HapticPointActionType ADD_SNAP_POINT 2
E Halvorn.HW.USB.HapticPointActionType ADD_NOTCH_POINT 3
E Halvorn.HW.USB.HapticEventType TICK_EVENT 0
E Halvorn.HW.USB.HapticEventType LONG_TICK_EVENT 1
E Halvorn.HW.USB.HapticEventType EMPTY_TIMER_EVENT 2
)TABLE";

} // namespace HalvornTest
