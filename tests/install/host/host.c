/* A host that knows only the installed header and library. Without backends
 * beside it the library stays unbound, so the open is refused. */
#include <stdio.h>

#include <rcwclient.h>

int main(void) {
    char msg[64] = {0};
    int r = rcw_opendevice(0, 1, 1, "3501", 0, msg);
    printf("rcw_opendevice: %d\n", r);
    return r == -1 && msg[0] != '\0' ? 0 : 1;
}
