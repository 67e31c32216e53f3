import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.Arrays;
import java.util.List;

// Runs the native methods named in a script file, one call per line, fields separated by TAB:
//   copyToClipboard TEXT | showFile DIR FILE | makeCab DIR CABNAME FILE... |
//   makeTransparent GIF | saveJPEG PATH WIDTH HEIGHT [ARGB-HEX...] | wav2au WAV AU
// and prints "RESULT <line> <value>" for each.
public class PlexiwandHarness {
    public static void main(String[] args) throws Exception {
        List<String> lines = Files.readAllLines(Paths.get(args[0]), StandardCharsets.UTF_8);
        int n = 0;
        for (String line : lines) {
            ++n;
            if (line.isEmpty())
                continue;
            String[] f = line.split("\t", -1);
            int result;
            switch (f[0]) {
            case "copyToClipboard":
                result = Plexiwand.copyToClipboard(f[1].replace("\\n", "\n"));
                break;
            case "showFile":
                result = Plexiwand.showFile(f[1], f[2]);
                break;
            case "makeCab":
                result = Plexiwand.makeCab(Arrays.copyOfRange(f, 3, f.length), f[1], f[2]);
                break;
            case "makeTransparent":
                result = Plexiwand.makeTransparent(f[1]);
                break;
            case "saveJPEG": {
                int[] argb = new int[f.length - 4];
                for (int i = 0; i < argb.length; ++i)
                    argb[i] = (int) Long.parseLong(f[4 + i], 16);
                result = Plexiwand.saveJPEG(f[1], argb, Integer.parseInt(f[2]), Integer.parseInt(f[3]));
                break;
            }
            case "wav2au":
                result = Plexiwand.wav2au(f[1], f[2]);
                break;
            default:
                throw new IllegalArgumentException("unknown method " + f[0]);
            }
            System.out.println("RESULT " + n + " " + result);
            System.out.flush();
        }
    }
}
