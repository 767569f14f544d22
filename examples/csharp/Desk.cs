// The desk sequence in C# with P/Invoke: open the reader, read the card
// number and the holder's record, close the reader, and print the texts.
using System;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;

static class Desk
{
    // rcwclient.dll on Windows, librcwclient.so on Linux.
    const string Library = "rcwclient";

    // 43 exports are __stdcall on 32-bit Windows; elsewhere the convention
    // is the platform's one and the attribute changes nothing. rcw_word
    // parameters are pointer-sized: IntPtr, or byte[] where they carry a
    // buffer.
    [DllImport(Library, CallingConvention = CallingConvention.StdCall)]
    static extern int rcw_opendevice(IntPtr dwIgnored1, int iPort, int iBaudIndex, byte[] pszRegionCode,
                                     IntPtr dwIgnored5, [In, Out] byte[] pszMsg);

    [DllImport(Library, CallingConvention = CallingConvention.StdCall)]
    static extern int rcw_readopencardno_local(byte[] pszRegionCode, byte[] pszBranchCode,
                                               [Out] byte[] number, IntPtr numberSize,
                                               [Out] byte[] region, IntPtr regionSize, [In, Out] byte[] pszMsg);

    [DllImport(Library, CallingConvention = CallingConvention.StdCall)]
    static extern int rcw_readopencardinfo_local(byte[] pszRegionCode, byte[] pszBranchCode,
                                                 [Out] byte[] name, IntPtr nameSize, [Out] byte[] sex, IntPtr sexSize,
                                                 [Out] byte[] nation, IntPtr nationSize,
                                                 [Out] byte[] birth, IntPtr birthSize, [Out] byte[] id, IntPtr idSize,
                                                 [Out] byte[] address, IntPtr addressSize,
                                                 [Out] byte[] phone, IntPtr phoneSize, [In, Out] byte[] pszMsg);

    [DllImport(Library, CallingConvention = CallingConvention.StdCall)]
    static extern int rcw_closedevice([Out] byte[] pszInfo, [In, Out] byte[] pszMsg);

    // The one __cdecl export.
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    static extern int rcw_GetPSAMVersion([Out] byte[] version, IntPtr size);

    // The library's texts are code page 936 (Mono: the I18N CJK assembly).
    static readonly Encoding Cp936 = Encoding.GetEncoding(936);

    static byte[] Text(string s) { return Cp936.GetBytes(s + "\0"); }

    static string Decode(byte[] buffer)
    {
        int end = Array.IndexOf(buffer, (byte)0);
        return Cp936.GetString(buffer, 0, end < 0 ? buffer.Length : end);
    }

    static readonly TextWriter Out = new StreamWriter(Console.OpenStandardOutput(), new UTF8Encoding(false))
    {
        AutoFlush = true
    };

    static void Check(string step, int result, byte[] msg)
    {
        if (result == 0) return;
        Out.WriteLine("{0} failed: {1} {2}", step, result, Decode(msg));
        Environment.Exit(1);
    }

    static IntPtr Size(byte[] buffer) { return new IntPtr(buffer.Length); }

    static void Main()
    {
        byte[] region = Text("350102"), branch = Text("0001");
        byte[] msg = new byte[1024];  // cleared before every call: some exports append to it

        int r = rcw_opendevice(IntPtr.Zero, 1, 2, region, IntPtr.Zero, msg);
        Check("open", r, msg);
        Out.WriteLine("open: {0}", r);

        byte[] number = new byte[64], cardRegion = new byte[16];
        msg[0] = 0;
        r = rcw_readopencardno_local(region, branch, number, Size(number), cardRegion, Size(cardRegion), msg);
        Check("card number", r, msg);
        Out.WriteLine("card number: {0}", Decode(number));

        byte[] name = new byte[32], sex = new byte[8], nation = new byte[32], birth = new byte[16],
               id = new byte[32], address = new byte[128], phone = new byte[32];
        msg[0] = 0;
        r = rcw_readopencardinfo_local(region, branch, name, Size(name), sex, Size(sex), nation, Size(nation),
                                       birth, Size(birth), id, Size(id), address, Size(address), phone, Size(phone),
                                       msg);
        Check("holder record", r, msg);
        Out.WriteLine("holder name: {0}", Decode(name));
        Out.WriteLine("holder sex: {0}", Decode(sex));

        byte[] version = new byte[32];
        r = rcw_GetPSAMVersion(version, Size(version));
        Out.WriteLine("PSAM version: {0} {1}", r, Decode(version));

        byte[] info = new byte[512];
        msg[0] = 0;
        r = rcw_closedevice(info, msg);
        Check("close", r, msg);
        Out.WriteLine("close: {0} {1}", r, Decode(info));
    }
}
