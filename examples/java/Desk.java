// The desk sequence in Java with JNA: open the reader, read the card number
// and the holder's record, close the reader, and print the texts.
import com.sun.jna.IntegerType;
import com.sun.jna.Library;
import com.sun.jna.Native;
import com.sun.jna.Platform;
import com.sun.jna.win32.StdCallLibrary;
import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.PrintStream;
import java.nio.charset.Charset;
import java.nio.charset.StandardCharsets;

public class Desk {
    /** rcw_word: a pointer-sized integer. */
    public static class Word extends IntegerType {
        public Word() { this(0); }
        public Word(long value) { super(Native.POINTER_SIZE, value); }
    }

    /** The exports used here; byte[] where a word carries a buffer. */
    public interface Rcw extends Library {
        int rcw_opendevice(Word dwIgnored1, int iPort, int iBaudIndex, byte[] pszRegionCode, Word dwIgnored5,
                           byte[] pszMsg);
        int rcw_readopencardno_local(byte[] pszRegionCode, byte[] pszBranchCode, byte[] number, Word numberSize,
                                     byte[] region, Word regionSize, byte[] pszMsg);
        int rcw_readopencardinfo_local(byte[] pszRegionCode, byte[] pszBranchCode, byte[] name, Word nameSize,
                                       byte[] sex, Word sexSize, byte[] nation, Word nationSize, byte[] birth,
                                       Word birthSize, byte[] id, Word idSize, byte[] address, Word addressSize,
                                       byte[] phone, Word phoneSize, byte[] pszMsg);
        int rcw_closedevice(byte[] pszInfo, byte[] pszMsg);
    }

    /** The same exports as __stdcall, for 32-bit Windows. */
    public interface RcwStdCall extends Rcw, StdCallLibrary {}

    /** The one __cdecl export, a plain Library everywhere. */
    public interface Psam extends Library {
        int rcw_GetPSAMVersion(byte[] version, Word size);
    }

    static final Charset CP936 = Charset.forName("GBK");  // the library's texts
    static final PrintStream out = new PrintStream(new FileOutputStream(FileDescriptor.out), true,
                                                   StandardCharsets.UTF_8);

    static byte[] text(String s) { return (s + "\0").getBytes(CP936); }

    static String decode(byte[] buffer) {
        int end = 0;
        while (end < buffer.length && buffer[end] != 0) end++;
        return new String(buffer, 0, end, CP936);
    }

    static Word size(byte[] buffer) { return new Word(buffer.length); }

    static void check(String step, int result, byte[] msg) {
        if (result == 0) return;
        out.println(step + " failed: " + result + " " + decode(msg));
        System.exit(1);
    }

    public static void main(String[] args) {
        boolean stdcall = Platform.isWindows() && !Platform.is64Bit();
        Rcw rcw = stdcall ? Native.load("rcwclient", RcwStdCall.class) : Native.load("rcwclient", Rcw.class);
        Psam psam = Native.load("rcwclient", Psam.class);

        byte[] region = text("350102"), branch = text("0001");
        byte[] msg = new byte[1024];  // cleared before every call: some exports append to it

        int r = rcw.rcw_opendevice(new Word(0), 1, 2, region, new Word(0), msg);
        check("open", r, msg);
        out.println("open: " + r);

        byte[] number = new byte[64], cardRegion = new byte[16];
        msg[0] = 0;
        r = rcw.rcw_readopencardno_local(region, branch, number, size(number), cardRegion, size(cardRegion), msg);
        check("card number", r, msg);
        out.println("card number: " + decode(number));

        byte[] name = new byte[32], sex = new byte[8], nation = new byte[32], birth = new byte[16],
               id = new byte[32], address = new byte[128], phone = new byte[32];
        msg[0] = 0;
        r = rcw.rcw_readopencardinfo_local(region, branch, name, size(name), sex, size(sex), nation, size(nation),
                                           birth, size(birth), id, size(id), address, size(address), phone,
                                           size(phone), msg);
        check("holder record", r, msg);
        out.println("holder name: " + decode(name));
        out.println("holder sex: " + decode(sex));

        byte[] version = new byte[32];
        r = psam.rcw_GetPSAMVersion(version, size(version));
        out.println("PSAM version: " + r + " " + decode(version));

        byte[] info = new byte[512];
        msg[0] = 0;
        r = rcw.rcw_closedevice(info, msg);
        check("close", r, msg);
        out.println("close: " + r + " " + decode(info));
    }
}
