/* The desk sequence in C: open the reader, read the card number and the
 * holder's record, close the reader, and print what came back as UTF-8. */
#include <stdio.h>
#include <string.h>

#include "rcwclient.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

static const char REGION[] = "350102"; /* the region the reader is opened for */
static const char BRANCH[] = "0001";   /* the desk's branch */

/* The library's texts are code page 936; the terminal wants UTF-8. */
static const char *utf8(const char *cp936, char *out, size_t size) {
#ifdef _WIN32
    wchar_t wide[512];
    int n = MultiByteToWideChar(936, 0, cp936, -1, wide, 512);
    if (n == 0 || WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, (int)size, NULL, NULL) == 0) return "?";
#else
    iconv_t cd = iconv_open("UTF-8", "CP936");
    char *in = (char *)cp936, *to = out;
    size_t in_left = strlen(cp936), out_left = size - 1;
    if (cd == (iconv_t)-1) return "?";
    if (iconv(cd, &in, &in_left, &to, &out_left) == (size_t)-1) {
        iconv_close(cd);
        return "?";
    }
    *to = '\0';
    iconv_close(cd);
#endif
    return out;
}

static int failed(const char *step, int result, const char *msg) {
    char text[1024];
    printf("%s failed: %d %s\n", step, result, utf8(msg, text, sizeof text));
    return 1;
}

int main(void) {
    char msg[1024] = ""; /* cleared before every call: some exports append to it */
    char text[1024];
    int r;

    r = rcw_opendevice(0, 1, 2, REGION, 0, msg);
    if (r != 0) return failed("open", r, msg);
    printf("open: %d\n", r);

    {
        char number[64] = "", region[16] = "";
        msg[0] = '\0';
        r = rcw_readopencardno_local(REGION, BRANCH, (rcw_word)number, sizeof number, (rcw_word)region,
                                     sizeof region, msg);
        if (r != 0) return failed("card number", r, msg);
        printf("card number: %s\n", utf8(number, text, sizeof text));
    }

    {
        char name[32] = "", sex[8] = "", nation[32] = "", birth[16] = "", id[32] = "", address[128] = "",
             phone[32] = "";
        msg[0] = '\0';
        r = rcw_readopencardinfo_local(REGION, BRANCH, (rcw_word)name, sizeof name, (rcw_word)sex, sizeof sex,
                                       (rcw_word)nation, sizeof nation, (rcw_word)birth, sizeof birth,
                                       (rcw_word)id, sizeof id, (rcw_word)address, sizeof address,
                                       (rcw_word)phone, sizeof phone, msg);
        if (r != 0) return failed("holder record", r, msg);
        printf("holder name: %s\n", utf8(name, text, sizeof text));
        printf("holder sex: %s\n", utf8(sex, text, sizeof text));
    }

    {
        /* The one __cdecl export: the header declares it so. */
        char version[32] = "";
        r = rcw_GetPSAMVersion((rcw_word)version, sizeof version);
        printf("PSAM version: %d %s\n", r, utf8(version, text, sizeof text));
    }

    {
        char info[512] = "";
        msg[0] = '\0';
        r = rcw_closedevice(info, msg);
        if (r != 0) return failed("close", r, msg);
        printf("close: %d %s\n", r, utf8(info, text, sizeof text));
    }
    return 0;
}
