// The operator paths of the hardware design that the applet reaches: the one list from which
// the operator-id table, the resolver's order and every accessor are made. Rows stand in the
// order of the table's slots, which is also the order in which they are resolved at creation.
//
// Row: X(shortName, path, getter, setter)
//   shortName  the path less "Device1_Process0_" or "Device1_Process1_", without underscores;
//              the accessors are named get<shortName> and set<shortName>
//   getter     GETTER when the path is read, NO_GETTER otherwise
//   setter     SETTER when the path is written, NO_SETTER otherwise
#pragma once

// clang-format off
#define GRABMONO_OPERATOR_PATHS(X) \
  X(Buffer0PixelFormat, "Device1_Process0_Buffer_0_PixelFormat", NO_GETTER, SETTER) \
  X(Buffer0XLength, "Device1_Process0_Buffer_0_XLength", NO_GETTER, SETTER) \
  X(Buffer0XOffset, "Device1_Process0_Buffer_0_XOffset", NO_GETTER, SETTER) \
  X(Buffer0YLength, "Device1_Process0_Buffer_0_YLength", NO_GETTER, SETTER) \
  X(Buffer0YOffset, "Device1_Process0_Buffer_0_YOffset", NO_GETTER, SETTER) \
  X(Buffer0DRAMRamAddressWidth, "Device1_Process0_Buffer_0_DRAM_RamAddressWidth", GETTER, NO_SETTER) \
  X(Buffer0DRAMRamDataWidth, "Device1_Process0_Buffer_0_DRAM_RamDataWidth", GETTER, NO_SETTER) \
  X(OutputFormatDynamicShiftShiftValue, "Device1_Process0_OutputFormat_DynamicShift_Shift_Value", NO_GETTER, SETTER) \
  X(CameraSimulatorSizeImageWidth, "Device1_Process0_CameraSimulator_Size_ImageWidth", NO_GETTER, SETTER) \
  X(CameraSimulatorLineGapNumber, "Device1_Process0_CameraSimulator_LineGap_Number", NO_GETTER, SETTER) \
  X(CameraSimulatorSizeImageHeight, "Device1_Process0_CameraSimulator_Size_ImageHeight", NO_GETTER, SETTER) \
  X(CameraSimulatorFrameGapNumber, "Device1_Process0_CameraSimulator_FrameGap_Number", NO_GETTER, SETTER) \
  X(CameraSimulatorPixelFrequencyActivePixelNumber, "Device1_Process0_CameraSimulator_PixelFrequency_ActivePixel_Number", GETTER, SETTER) \
  X(CameraSimulatorPixelFrequencySequenceLengthImageWidth, "Device1_Process0_CameraSimulator_PixelFrequency_SequenceLength_ImageWidth", GETTER, SETTER) \
  X(TriggerTriggerCam0PulseFormGeneratorsClearMode, "Device1_Process1_Trigger_TriggerCam0_PulseFormGenerators_Clear_Mode", NO_GETTER, SETTER) \
  X(TriggerTriggerCam0TriggerModeSelectExternalSelect, "Device1_Process1_Trigger_TriggerCam0_TriggerMode_SelectExternal_Select", NO_GETTER, SETTER) \
  X(TriggerTriggerCam0PulseFormGeneratorsEnableSelect, "Device1_Process1_Trigger_TriggerCam0_PulseFormGenerators_Enable_Select", NO_GETTER, SETTER) \
  X(TriggerMonitoringCheckForMissingFrameCam0ResetMissingMode, "Device1_Process1_Trigger_Monitoring_CheckForMissingFrame_Cam0_ResetMissing_Mode", NO_GETTER, SETTER) \
  X(TriggerTriggerCam0GeneratorsClearQueuePulseMode, "Device1_Process1_Trigger_TriggerCam0_Generators_ClearQueuePulse_Mode", NO_GETTER, SETTER) \
  X(TriggerTriggerCam0GeneratorsEnableQueueSelect, "Device1_Process1_Trigger_TriggerCam0_Generators_EnableQueue_Select", NO_GETTER, SETTER) \
  X(TriggerTriggerCam0DownscaleClearMode, "Device1_Process1_Trigger_TriggerCam0_Downscale_Clear_Mode", NO_GETTER, SETTER) \
  X(TriggerTriggerCam0GeneratorsClearDownscaleMode, "Device1_Process1_Trigger_TriggerCam0_Generators_ClearDownscale_Mode", NO_GETTER, SETTER) \
  X(AppletPropertiesAppletUid, "Device1_Process0_AppletProperties_AppletUid", GETTER, NO_SETTER) \
  X(AppletPropertiesBuildTime, "Device1_Process0_AppletProperties_BuildTime", GETTER, NO_SETTER) \
  X(BoardStatusFpgaTemperature, "Device1_Process0_BoardStatus_FpgaTemperature", GETTER, NO_SETTER) \
  X(BoardStatusFpgaVccInt, "Device1_Process0_BoardStatus_FpgaVccInt", GETTER, NO_SETTER) \
  X(BoardStatusFpgaVccAux, "Device1_Process0_BoardStatus_FpgaVccAux", GETTER, NO_SETTER) \
  X(BoardStatusFpgaVccBram, "Device1_Process0_BoardStatus_FpgaVccBram", GETTER, NO_SETTER) \
  X(BoardStatusPcieNegotiatedLinkSpeed, "Device1_Process0_BoardStatus_PcieNegotiatedLinkSpeed", GETTER, NO_SETTER) \
  X(BoardStatusPcieTrainedPayloadSize, "Device1_Process0_BoardStatus_PcieTrainedPayloadSize", GETTER, NO_SETTER) \
  X(BoardStatusPcieTrainedRequestSize, "Device1_Process0_BoardStatus_PcieTrainedRequestSize", GETTER, NO_SETTER) \
  X(BoardStatusFpgaDNALow, "Device1_Process0_BoardStatus_FpgaDNALow", GETTER, NO_SETTER) \
  X(BoardStatusFpgaDNAHigh, "Device1_Process0_BoardStatus_FpgaDNAHigh", GETTER, NO_SETTER) \
  X(CXPDebugPortSelectDebugPortSelectSource, "Device1_Process0_CXPDebugPort_SelectDebugPort_SelectSource", NO_GETTER, SETTER) \
  X(BoardStatusExternalPowerGood, "Device1_Process0_BoardStatus_ExternalPowerGood", GETTER, NO_SETTER) \
  X(PortStatusPoCXPState, "Device1_Process0_PortStatus_PoCXPState", GETTER, NO_SETTER) \
  X(PortStatusNotInTable8b10bError, "Device1_Process0_PortStatus_NotInTable8b10bError", GETTER, NO_SETTER) \
  X(PortStatusDisparity8b10bError, "Device1_Process0_PortStatus_Disparity8b10bError", GETTER, NO_SETTER) \
  X(PortStatusByteAlignment8b10bLocked, "Device1_Process0_PortStatus_ByteAlignment8b10bLocked", GETTER, NO_SETTER) \
  X(PortStatusCurrentPortBitRate, "Device1_Process0_PortStatus_CurrentPortBitRate", GETTER, NO_SETTER) \
  X(GenTLVersion, "Device1_Process0_GenTL_Version", GETTER, NO_SETTER) \
  X(GenTLIgnoreFGFormat, "Device1_Process0_GenTL_IgnoreFGFormat", GETTER, NO_SETTER) \
  X(CameraTxTriggerTxTriggerPacketMode, "Device1_Process0_Camera_TxTrigger_TxTriggerPacketMode", NO_GETTER, SETTER) \
  X(CameraCameraStatus, "Device1_Process0_Camera_Camera_Status", GETTER, NO_SETTER) \
  X(CameraTxTriggerTxTriggerEventCount, "Device1_Process0_Camera_TxTrigger_TxTriggerEventCount", GETTER, NO_SETTER) \
  X(CameraTxTriggerTxTriggerAcknowledgementCount, "Device1_Process0_Camera_TxTrigger_TxTriggerAcknowledgementCount", GETTER, NO_SETTER) \
  X(CameraTxTriggerTxTriggerWaveformViolation, "Device1_Process0_Camera_TxTrigger_TxTriggerWaveformViolation", GETTER, NO_SETTER) \
  X(OverflowOverflowOccurred, "Device1_Process0_Overflow_OverflowOccurred", GETTER, NO_SETTER) \
  X(Buffer0DRAMFillLevel, "Device1_Process0_Buffer_0_DRAM_FillLevel", GETTER, NO_SETTER) \
  X(OutputFormatFGFORMATSelectSource, "Device1_Process0_OutputFormat_FG_FORMAT_SelectSource", NO_GETTER, SETTER) \
  X(CameraSimulatorEnableSelectSource, "Device1_Process0_CameraSimulator_Enable_SelectSource", NO_GETTER, SETTER) \
  X(CameraSimulatorEnableXEnableValue, "Device1_Process0_CameraSimulator_EnableX_Enable_Value", NO_GETTER, SETTER) \
  X(CameraSimulatorYDivisor, "Device1_Process0_CameraSimulator_Y_Divisor", NO_GETTER, SETTER) \
  X(CameraSimulatorOffsetValue, "Device1_Process0_CameraSimulator_Offset_Value", NO_GETTER, SETTER) \
  X(CameraSimulatorFrameDivisor, "Device1_Process0_CameraSimulator_Frame_Divisor", NO_GETTER, SETTER) \
  X(CameraSimulatorControlPixelClockMode, "Device1_Process0_CameraSimulator_ControlPixelClock_Mode", NO_GETTER, SETTER) \
  X(CameraSimulatorPixelFrequencyRepeatPatDivisor, "Device1_Process0_CameraSimulator_PixelFrequency_RepeatPat_Divisor", NO_GETTER, SETTER) \
  X(CameraSimulatorTriggerValveFreeRunSelect, "Device1_Process0_CameraSimulator_TriggerValve_FreeRun_Select", NO_GETTER, SETTER) \
  X(CameraSimulatorTriggerValveTriggerValveMode, "Device1_Process0_CameraSimulator_TriggerValve_TriggerValve_Mode", NO_GETTER, SETTER) \
  X(TriggerTriggerCam0GeneratorsGeneratorMinimumPeriodNumber, "Device1_Process1_Trigger_TriggerCam0_Generators_Generator_MinimumPeriod_Number", NO_GETTER, SETTER) \
  X(TriggerMonitoringReadQueueStatusStatus, "Device1_Process1_Trigger_Monitoring_ReadQueueStatus_Status", GETTER, NO_SETTER) \
  X(TriggerMonitoringClearOverrideCam0Mode, "Device1_Process1_Trigger_Monitoring_ClearOverrideCam0_Mode", NO_GETTER, SETTER) \
  X(TriggerTriggerInputDebounce8PrescalePeriod, "Device1_Process1_Trigger_TriggerInput_Debounce8_Prescale_Period", GETTER, SETTER) \
  X(TriggerTriggerInputInputStatusStatus, "Device1_Process1_Trigger_TriggerInput_InputStatus_Status", GETTER, NO_SETTER) \
  X(TriggerTriggerInputInputStatusFrontGPIStatus, "Device1_Process1_Trigger_TriggerInput_InputStatusFrontGPI_Status", GETTER, NO_SETTER) \
  X(TriggerTriggerCam0InputSelectSelectValue, "Device1_Process1_Trigger_TriggerCam0_InputSelect_Select_Value", NO_GETTER, SETTER) \
  X(TriggerTriggerCam0InputSelectPolarityInvert, "Device1_Process1_Trigger_TriggerCam0_InputSelect_Polarity_Invert", NO_GETTER, SETTER) \
  X(TriggerTriggerCam0DownscaleDownscaleDownscale, "Device1_Process1_Trigger_TriggerCam0_Downscale_Downscale_Downscale", NO_GETTER, SETTER) \
  X(TriggerTriggerCam0DownscaleDownscaleSelectedPulse, "Device1_Process1_Trigger_TriggerCam0_Downscale_Downscale_SelectedPulse", NO_GETTER, SETTER) \
  X(TriggerTriggerCam0TriggerModeSoftwareTriggerMode, "Device1_Process1_Trigger_TriggerCam0_TriggerMode_SoftwareTrigger_Mode", NO_GETTER, SETTER) \
  X(TriggerTriggerCam0GeneratorsGeneratorMaximumReachedStatus, "Device1_Process1_Trigger_TriggerCam0_Generators_Generator_MaximumReached_Status", GETTER, NO_SETTER) \
  X(TriggerTriggerCam0GeneratorsQueueValueStatus, "Device1_Process1_Trigger_TriggerCam0_Generators_QueueValue_Status", GETTER, NO_SETTER) \
  X(TriggerTriggerCam0StatisticsSelectSelectValue, "Device1_Process1_Trigger_TriggerCam0_StatisticsSelect_Select_Value", NO_GETTER, SETTER) \
  X(TriggerTriggerCam0StatisticsSelectPolarityInvert, "Device1_Process1_Trigger_TriggerCam0_StatisticsSelect_Polarity_Invert", NO_GETTER, SETTER) \
  X(TriggerTriggerCam0InputStatisticsReadPulsesStatus, "Device1_Process1_Trigger_TriggerCam0_InputStatistics_ReadPulses_Status", GETTER, NO_SETTER) \
  X(TriggerTriggerCam0InputStatisticsClearPulsesMode, "Device1_Process1_Trigger_TriggerCam0_InputStatistics_ClearPulses_Mode", NO_GETTER, SETTER) \
  X(TriggerTriggerCam0InputStatisticsReadPeriodStatus, "Device1_Process1_Trigger_TriggerCam0_InputStatistics_ReadPeriod_Status", GETTER, NO_SETTER) \
  X(TriggerTriggerCam0InputStatisticsReadMaxStatus, "Device1_Process1_Trigger_TriggerCam0_InputStatistics_ReadMax_Status", GETTER, NO_SETTER) \
  X(TriggerTriggerCam0InputStatisticsReadMinStatus, "Device1_Process1_Trigger_TriggerCam0_InputStatistics_ReadMin_Status", GETTER, NO_SETTER) \
  X(TriggerTriggerCam0InputStatisticsClearMinMaxValue, "Device1_Process1_Trigger_TriggerCam0_InputStatistics_ClearMinMax_Value", GETTER, SETTER) \
  X(TriggerTriggerCam0GeneratorsSequenceDownscale, "Device1_Process1_Trigger_TriggerCam0_Generators_Sequence_Downscale", NO_GETTER, SETTER) \
  X(TriggerTriggerCam0GeneratorsSequenceSelectedPulse, "Device1_Process1_Trigger_TriggerCam0_Generators_Sequence_SelectedPulse", NO_GETTER, SETTER) \
  X(TriggerTriggerCam0GeneratorsQueueQueueFullValueNumber, "Device1_Process1_Trigger_TriggerCam0_Generators_Queue_QueueFullValue_Number", NO_GETTER, SETTER) \
  X(TriggerTriggerCam0GeneratorsQueueQueueEnabledSelect, "Device1_Process1_Trigger_TriggerCam0_Generators_Queue_QueueEnabled_Select", NO_GETTER, SETTER) \
  X(TriggerTriggerCam0PulseFormGeneratorsPulseFormGenerator0DownscaleDownscale, "Device1_Process1_Trigger_TriggerCam0_PulseFormGenerators_PulseFormGenerator0_Downscale_Downscale", NO_GETTER, SETTER) \
  X(TriggerTriggerCam0PulseFormGeneratorsPulseFormGenerator0DownscaleSelectedPulse, "Device1_Process1_Trigger_TriggerCam0_PulseFormGenerators_PulseFormGenerator0_Downscale_SelectedPulse", NO_GETTER, SETTER) \
  X(TriggerTriggerCam0PulseFormGeneratorsPulseFormGenerator0DelayDelayWidth, "Device1_Process1_Trigger_TriggerCam0_PulseFormGenerators_PulseFormGenerator0_Delay_Delay_Width", GETTER, SETTER) \
  X(TriggerTriggerCam0PulseFormGeneratorsPulseFormGenerator0WidthWidth, "Device1_Process1_Trigger_TriggerCam0_PulseFormGenerators_PulseFormGenerator0_Width_Width", GETTER, SETTER) \
  X(TriggerTriggerCam0PulseFormGeneratorsPulseFormGenerator1DownscaleDownscale, "Device1_Process1_Trigger_TriggerCam0_PulseFormGenerators_PulseFormGenerator1_Downscale_Downscale", NO_GETTER, SETTER) \
  X(TriggerTriggerCam0PulseFormGeneratorsPulseFormGenerator1DownscaleSelectedPulse, "Device1_Process1_Trigger_TriggerCam0_PulseFormGenerators_PulseFormGenerator1_Downscale_SelectedPulse", NO_GETTER, SETTER) \
  X(TriggerTriggerCam0PulseFormGeneratorsPulseFormGenerator1DelayDelayWidth, "Device1_Process1_Trigger_TriggerCam0_PulseFormGenerators_PulseFormGenerator1_Delay_Delay_Width", GETTER, SETTER) \
  X(TriggerTriggerCam0PulseFormGeneratorsPulseFormGenerator1WidthWidth, "Device1_Process1_Trigger_TriggerCam0_PulseFormGenerators_PulseFormGenerator1_Width_Width", GETTER, SETTER) \
  X(TriggerTriggerCam0PulseFormGeneratorsPulseFormGenerator2DownscaleDownscale, "Device1_Process1_Trigger_TriggerCam0_PulseFormGenerators_PulseFormGenerator2_Downscale_Downscale", NO_GETTER, SETTER) \
  X(TriggerTriggerCam0PulseFormGeneratorsPulseFormGenerator2DownscaleSelectedPulse, "Device1_Process1_Trigger_TriggerCam0_PulseFormGenerators_PulseFormGenerator2_Downscale_SelectedPulse", NO_GETTER, SETTER) \
  X(TriggerTriggerCam0PulseFormGeneratorsPulseFormGenerator2DelayDelayWidth, "Device1_Process1_Trigger_TriggerCam0_PulseFormGenerators_PulseFormGenerator2_Delay_Delay_Width", GETTER, SETTER) \
  X(TriggerTriggerCam0PulseFormGeneratorsPulseFormGenerator2WidthWidth, "Device1_Process1_Trigger_TriggerCam0_PulseFormGenerators_PulseFormGenerator2_Width_Width", GETTER, SETTER) \
  X(TriggerTriggerCam0PulseFormGeneratorsPulseFormGenerator3DownscaleDownscale, "Device1_Process1_Trigger_TriggerCam0_PulseFormGenerators_PulseFormGenerator3_Downscale_Downscale", NO_GETTER, SETTER) \
  X(TriggerTriggerCam0PulseFormGeneratorsPulseFormGenerator3DownscaleSelectedPulse, "Device1_Process1_Trigger_TriggerCam0_PulseFormGenerators_PulseFormGenerator3_Downscale_SelectedPulse", NO_GETTER, SETTER) \
  X(TriggerTriggerCam0PulseFormGeneratorsPulseFormGenerator3DelayDelayWidth, "Device1_Process1_Trigger_TriggerCam0_PulseFormGenerators_PulseFormGenerator3_Delay_Delay_Width", GETTER, SETTER) \
  X(TriggerTriggerCam0PulseFormGeneratorsPulseFormGenerator3WidthWidth, "Device1_Process1_Trigger_TriggerCam0_PulseFormGenerators_PulseFormGenerator3_Width_Width", GETTER, SETTER) \
  X(TriggerTriggerOutputCameraControl0SelectTriggerSelectSelectValue, "Device1_Process1_Trigger_TriggerOutput_CameraControl0_SelectTrigger_Select_Select_Value", NO_GETTER, SETTER) \
  X(TriggerTriggerOutputCameraControl0SelectTriggerPolarityInvert, "Device1_Process1_Trigger_TriggerOutput_CameraControl0_SelectTrigger_Polarity_Invert", NO_GETTER, SETTER) \
  X(TriggerTriggerOutputSelectFrontOutputSelect0SelectSelectValue, "Device1_Process1_Trigger_TriggerOutput_SelectFrontOutput_Select0_Select_Select_Value", NO_GETTER, SETTER) \
  X(TriggerTriggerOutputSelectFrontOutputSelect0PolarityInvert, "Device1_Process1_Trigger_TriggerOutput_SelectFrontOutput_Select0_Polarity_Invert", NO_GETTER, SETTER) \
  X(TriggerTriggerOutputSelectFrontOutputSelect1SelectSelectValue, "Device1_Process1_Trigger_TriggerOutput_SelectFrontOutput_Select1_Select_Select_Value", NO_GETTER, SETTER) \
  X(TriggerTriggerOutputSelectFrontOutputSelect1PolarityInvert, "Device1_Process1_Trigger_TriggerOutput_SelectFrontOutput_Select1_Polarity_Invert", NO_GETTER, SETTER) \
  X(TriggerTriggerCam0OutputStatisticsSelectSelect, "Device1_Process1_Trigger_TriggerCam0_OutputStatistics_Select_Select", NO_GETTER, SETTER) \
  X(TriggerTriggerCam0OutputStatisticsReadPulsesStatus, "Device1_Process1_Trigger_TriggerCam0_OutputStatistics_ReadPulses_Status", GETTER, NO_SETTER) \
  X(TriggerTriggerCam0OutputStatisticsClearPulsesMode, "Device1_Process1_Trigger_TriggerCam0_OutputStatistics_ClearPulses_Mode", NO_GETTER, SETTER) \
  X(TriggerMonitoringClearMissingFrameCam0Mode, "Device1_Process1_Trigger_Monitoring_ClearMissingFrame_Cam0_Mode", NO_GETTER, SETTER)
// clang-format on
