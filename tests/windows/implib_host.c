/* A host linked at build time against the import library: it starts only if
 * rcwclient.dll binds, and its calls reach the undecorated exports. */
#include <stdio.h>
#include <string.h>

#include "rcwclient.h"

int main(void) {
    char msg[64];
    memset(msg, 0x5a, sizeof msg);
    if (rcw_opendevice(0, 11, 0, "35", 0, msg) != -1 || msg[15] != '\0') {
        puts("rcw_opendevice did not reject port 11");
        return 1;
    }
    if (rcw_GetPSAMVersion(0, 0) != 0) {
        puts("rcw_GetPSAMVersion did not pass the backend's 0 through");
        return 1;
    }
    puts("import library host: ok");
    return 0;
}
