// Fake reader driver: the 28 entry points, with their word counts (checked
// against the list below).
#include "backend.h"

FAKE_LIBRARY_EVENTS("hnqiccard")

FAKE_ENTRY(IC_InitICCardSpec, 0)
FAKE_ENTRY(IC_InitICCard, 2)
FAKE_ENTRY(IC_Open, 0)
FAKE_ENTRY(IC_Close, 0)
FAKE_ENTRY(CPU_CardReset, 0)
FAKE_ENTRY(IC_GetErrorMessage, 1)
FAKE_ENTRY(IC_Read_4428, 3)
FAKE_ENTRY(IC_Write_4428, 3)
FAKE_ENTRY(IC_CheckPassword_4428, 1)
FAKE_ENTRY(IC_ErrorCount_4428, 1)
FAKE_ENTRY(IC_ChangePassword_4428, 3)
FAKE_ENTRY(IC_Read_4442, 3)
FAKE_ENTRY(IC_Write_4442, 3)
FAKE_ENTRY(IC_CheckPassword_4442, 1)
FAKE_ENTRY(IC_ErrorCount_4442, 1)
FAKE_ENTRY(IC_ChangePassword_4442, 3)
FAKE_ENTRY(IDCard_ReadInfo, 10)
FAKE_ENTRY(DEV_ECard_Read, 4)
FAKE_ENTRY(DEV_ECard_SetAutoRead, 1)
FAKE_ENTRY(DEV_IDCard_Read_New2018, 4)
FAKE_ENTRY(EXTDEV_KeyBoard_InputKey, 4)
FAKE_ENTRY(EXTDEV_KeyBoard_InputKeyAgain, 4)
FAKE_ENTRY(EXTDEV_KeyBoard_InputOldKey, 4)
FAKE_ENTRY(EXTDEV_KeyBoard_InputNewKey, 4)
FAKE_ENTRY(EXTDEV_KeyBoard_InputKeyAgain2, 4)
FAKE_ENTRY(EXTDEV_KeyBoard_ModifySucess, 0)
FAKE_ENTRY(DEV_ECard_AutoReadTime, 1)
FAKE_ENTRY(IC_GetDeviceSerial, 0)

// Every entry point of the list is here, with its number of words.
RCW_READER_DRIVER_ENTRY_POINTS(RCW_CHECK_READER_DRIVER_STAND_IN)
