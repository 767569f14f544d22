/* version_resource_test PRODUCT VERSION FILE...: each file carries a version
 * resource with that ProductName and FileVersion, read through the calls
 * that Windows' file properties use; the fixed part holds the same numbers. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char *string_value(void *data, const char *name) {
    struct { WORD language, code_page; } *translation;
    UINT size = 0;
    char key[96];
    char *value = NULL;
    if (!VerQueryValueA(data, "\\VarFileInfo\\Translation", (void **)&translation, &size) || size < 4) return NULL;
    snprintf(key, sizeof key, "\\StringFileInfo\\%04x%04x\\%s", translation->language, translation->code_page, name);
    if (!VerQueryValueA(data, key, (void **)&value, &size) || size == 0) return NULL;
    return value;
}

static int check(const char *file, const char *product, const char *version) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(file, &ignored);
    if (size == 0) {
        printf("%s: no version resource (error %lu)\n", file, (unsigned long)GetLastError());
        return 1;
    }
    void *data = malloc(size);
    int failed = 0;
    if (!GetFileVersionInfoA(file, 0, size, data)) {
        printf("%s: version resource unreadable\n", file);
        free(data);
        return 1;
    }
    const char *names[] = {"ProductName", "FileVersion"};
    const char *wanted[] = {product, version};
    for (int i = 0; i < 2; ++i) {
        const char *value = string_value(data, names[i]);
        if (value == NULL || strcmp(value, wanted[i]) != 0) {
            printf("%s: %s is \"%s\", not \"%s\"\n", file, names[i], value ? value : "(none)", wanted[i]);
            failed = 1;
        }
    }
    VS_FIXEDFILEINFO *fixed = NULL;
    UINT fixed_size = 0;
    unsigned major = 0, minor = 0, patch = 0;
    sscanf(version, "%u.%u.%u", &major, &minor, &patch);
    if (!VerQueryValueA(data, "\\", (void **)&fixed, &fixed_size) || fixed_size < sizeof *fixed ||
        HIWORD(fixed->dwFileVersionMS) != major || LOWORD(fixed->dwFileVersionMS) != minor ||
        HIWORD(fixed->dwFileVersionLS) != patch) {
        printf("%s: the fixed file version is not %u.%u.%u\n", file, major, minor, patch);
        failed = 1;
    }
    if (!failed) printf("%s: %s %s\n", file, product, version);
    free(data);
    return failed;
}

int main(int argc, char **argv) {
    if (argc < 4) {
        puts("usage: version_resource_test PRODUCT VERSION FILE...");
        return 2;
    }
    int failed = 0;
    for (int i = 3; i < argc; ++i) failed |= check(argv[i], argv[1], argv[2]);
    return failed;
}
