// The reader driver stand-in: memory-card reads succeed, writes fail, the
// keyboard times out, and the error text is one fixed line.
#include <cstring>

#include "backends.h"

namespace {
// A driver text of 40 bytes, code page 936 included.
const char driver_text[] = "reader: card not answering \xbf\xa8\xce\xb4\xd3\xa6\xb4\xf0 (E21)";
}  // namespace

BENCH_EXPORT IC_GetErrorMessage(char *text) {
    std::memcpy(text, driver_text, sizeof driver_text);
    return 0;
}

BENCH_ENTRY(IC_InitICCardSpec, 0, 1)
BENCH_ENTRY(IC_InitICCard, 2, 1)
BENCH_ENTRY(IC_Open, 0, 1)
BENCH_ENTRY(IC_Close, 0, 1)
BENCH_ENTRY(CPU_CardReset, 0, 1)
BENCH_ENTRY(IC_Read_4428, 3, 1)
BENCH_ENTRY(IC_Write_4428, 3, 0)
BENCH_ENTRY(IC_CheckPassword_4428, 1, 1)
BENCH_ENTRY(IC_ErrorCount_4428, 1, 1)
BENCH_ENTRY(IC_ChangePassword_4428, 3, 1)
BENCH_ENTRY(IC_Read_4442, 3, 1)
BENCH_ENTRY(IC_Write_4442, 3, 1)
BENCH_ENTRY(IC_CheckPassword_4442, 1, 1)
BENCH_ENTRY(IC_ErrorCount_4442, 1, 1)
BENCH_ENTRY(IC_ChangePassword_4442, 3, 1)
BENCH_ENTRY(IDCard_ReadInfo, 10, 0)
BENCH_ENTRY(DEV_ECard_Read, 4, 0)
BENCH_ENTRY(DEV_ECard_SetAutoRead, 1, 0)
BENCH_ENTRY(DEV_IDCard_Read_New2018, 4, 0)
BENCH_ENTRY(EXTDEV_KeyBoard_InputKey, 4, -3)
BENCH_ENTRY(EXTDEV_KeyBoard_InputKeyAgain, 4, 0)
BENCH_ENTRY(EXTDEV_KeyBoard_InputOldKey, 4, 0)
BENCH_ENTRY(EXTDEV_KeyBoard_InputNewKey, 4, 0)
BENCH_ENTRY(EXTDEV_KeyBoard_InputKeyAgain2, 4, 0)
BENCH_ENTRY(EXTDEV_KeyBoard_ModifySucess, 0, 0)
BENCH_ENTRY(DEV_ECard_AutoReadTime, 1, 0)
BENCH_ENTRY(IC_GetDeviceSerial, 0, 1)

// Every entry point of the list is here, with its number of words.
RCW_READER_DRIVER_ENTRY_POINTS(RCW_CHECK_READER_DRIVER_STAND_IN)
