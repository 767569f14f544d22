// What only the Windows library does: each export removes from the stack what
// its declared convention says; binding starts the socket layer and shows an
// error box when an entry point is missing.
#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "../fakes/recorder.h"
#include "host.h"

// stack_probe(fn, words, count): pushes the count words (the first one last,
// so it lies on top), calls fn and answers how many bytes fn removed from the
// stack. The stack pointer is restored from the frame whatever fn did, so a
// wrong convention fails the test instead of crashing it.
extern "C" int stack_probe(const void *fn, const std::uint32_t *words, int count);
asm(R"(
    .text
    .globl _stack_probe
_stack_probe:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 8(%ebp), %edi
    movl 12(%ebp), %edx
    movl 16(%ebp), %ecx
1:  testl %ecx, %ecx
    jz 2f
    decl %ecx
    pushl (%edx,%ecx,4)
    jmp 1b
2:  movl %esp, %esi
    call *%edi
    movl %esp, %eax
    subl %esi, %eax
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");

namespace {

// Number of parameters in a parameter list (at most 24).
#define RCW_COUNT_(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16, a17, \
                   a18, a19, a20, a21, a22, a23, a24, n, ...)                                   \
    n
#define RCW_COUNT(...) \
    RCW_COUNT_(__VA_ARGS__, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1)

struct Export {
    std::string name;
    std::string convention;  // as the header declares it
    int words;
};

#define RCW_EXPORT_ENTRY_(conv, name, params) {#name, #conv, RCW_COUNT params},
const std::vector<Export> exports = {RCWCLIENT_EXPORTS(RCW_EXPORT_ENTRY_)};
#undef RCW_EXPORT_ENTRY_

static_assert(sizeof(void *) == 4 && sizeof(rcw_word) == 4, "every parameter is one 32-bit word");

// All of an export's parameters are removed by the export (stdcall), or none
// (cdecl, rcw_GetPSAMVersion alone). A host calling through the header's
// pointer types keeps a balanced stack only then.
TEST(CallingConvention, OnlyGetPSAMVersionLeavesItsParametersToTheCaller) {
    std::set<std::string> cdecl_exports;
    for (const Export &e : exports)
        if (e.convention == "RCW_CDECL") cdecl_exports.insert(e.name);
        else EXPECT_EQ(e.convention, "RCW_STDCALL") << e.name;
    EXPECT_EQ(cdecl_exports, std::set<std::string>{"rcw_GetPSAMVersion"});
    EXPECT_EQ(exports.size(), 44u);
}

// Every argument points to a zeroed block of its own, so whatever an export
// reads or writes through it stays inside; the fakes answer 0 and write
// nothing.
TEST(CallingConvention, EachExportRemovesWhatItsDeclarationSays) {
    fake::reset();
    host::Library lib("ok");
    ASSERT_TRUE(lib.loaded());
    static char blocks[24][1024];
    for (const Export &e : exports) {
        std::vector<std::uint32_t> words;
        for (int i = 0; i < e.words; ++i) {
            std::fill(std::begin(blocks[i]), std::end(blocks[i]), '\0');
            words.push_back(reinterpret_cast<std::uint32_t>(blocks[i]));
        }
        const void *fn = lib.find(e.name.c_str());
        ASSERT_NE(fn, nullptr) << e.name;
        int expected = e.convention == "RCW_CDECL" ? 0 : 4 * e.words;
        EXPECT_EQ(stack_probe(fn, words.data(), e.words), expected) << e.name;
    }
}

// --- system functions replaced by recorders --------------------------------

// Makes every call of a system library's function in this process land in
// the replacement (a jump written over the function's first bytes), so the
// library's calls to it are recorded and answered by the test.
void redirect(const char *library, const char *function, const void *replacement) {
    auto *target = reinterpret_cast<unsigned char *>(GetProcAddress(LoadLibraryA(library), function));
    ASSERT_NE(target, nullptr) << function;
    DWORD old;
    ASSERT_TRUE(VirtualProtect(target, 5, PAGE_EXECUTE_READWRITE, &old));
    target[0] = 0xe9;  // jmp rel32
    std::int32_t offset = static_cast<const unsigned char *>(replacement) - (target + 5);
    std::memcpy(target + 1, &offset, sizeof offset);
    VirtualProtect(target, 5, old, &old);
    FlushInstructionCache(GetCurrentProcess(), target, 5);
}

// --- the error box -----------------------------------------------------------

struct Box {
    std::string text;  // with its terminator
    std::string caption;
    UINT style;
    bool operator==(const Box &o) const { return text == o.text && caption == o.caption && style == o.style; }
};

void PrintTo(const Box &box, std::ostream *os) {
    *os << "{caption \"" << box.caption << "\", style 0x" << std::hex << box.style << ", text";
    for (unsigned char c : box.text) *os << ' ' << static_cast<int>(c);
    *os << std::dec << "}";
}

std::vector<Box> boxes;

int WINAPI record_box(HWND, LPCSTR text, LPCSTR caption, UINT style) {
    boxes.push_back({std::string(text) + '\0', caption, style});
    return IDOK;
}

struct BoxCase {
    std::string rig;
    std::string text_id;  // empty: no box
};

class ErrorBox : public ::testing::TestWithParam<BoxCase> {
protected:
    static void SetUpTestSuite() { redirect("user32.dll", "MessageBoxA", reinterpret_cast<const void *>(&record_box)); }
};

TEST_P(ErrorBox, IsShownOnceWithTheCataloguedText) {
    boxes.clear();
    host::Library lib(GetParam().rig);
    std::vector<Box> want;
    if (!GetParam().text_id.empty())
        want.push_back({host::expected(GetParam().text_id), "rcwclient", MB_OK | MB_ICONERROR});
    EXPECT_EQ(boxes, want);
}

INSTANTIATE_TEST_SUITE_P(Rigs, ErrorBox,
                         testing::Values(BoxCase{"ok", ""}, BoxCase{"no_service", ""},
                                         BoxCase{"reader_without_IC_Open", "MSG_READER_LIB_LOAD_FAILED"},
                                         BoxCase{"service_without_HNQ_GetEnvInf", "MSG_SERVICE_LIB_LOAD_FAILED"}),
                         [](const testing::TestParamInfo<BoxCase> &info) { return info.param.rig; });

// --- the socket layer --------------------------------------------------------

std::vector<WORD> versions_asked;
std::set<WORD> versions_refused;

int WINAPI scripted_startup(WORD version, LPWSADATA) {
    versions_asked.push_back(version);
    return versions_refused.count(version) != 0 ? WSAVERNOTSUPPORTED : 0;
}

struct SocketCase {
    const char *name;
    std::set<WORD> refused;
    std::vector<WORD> asked;
    bool loads;
};

class SocketLayer : public ::testing::TestWithParam<SocketCase> {
protected:
    static void SetUpTestSuite() { redirect("ws2_32.dll", "WSAStartup", reinterpret_cast<const void *>(&scripted_startup)); }
};

// Version 1.1 first, 2.2 only when 1.1 is refused; when both are refused the
// load fails before any backend is loaded, and without a box.
TEST_P(SocketLayer, StartsWithVersionOneOneThenTwoTwo) {
    versions_asked.clear();
    versions_refused = GetParam().refused;
    fake::reset();
    host::Library lib("ok");
    versions_refused.clear();
    EXPECT_EQ(versions_asked, GetParam().asked);
    EXPECT_EQ(lib.loaded(), GetParam().loads);
    if (!GetParam().loads) {
        EXPECT_EQ(lib.load_error(), host::dll_init_failed);
        EXPECT_TRUE(fake::events().empty());
    }
}

const WORD v11 = MAKEWORD(1, 1), v22 = MAKEWORD(2, 2);

INSTANTIATE_TEST_SUITE_P(Versions, SocketLayer,
                         testing::Values(SocketCase{"one_one_accepted", {}, {v11}, true},
                                         SocketCase{"two_two_accepted", {v11}, {v11, v22}, true},
                                         SocketCase{"both_refused", {v11, v22}, {v11, v22}, false}),
                         [](const testing::TestParamInfo<SocketCase> &info) { return info.param.name; });

}  // namespace
