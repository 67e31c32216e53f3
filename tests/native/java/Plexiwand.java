// The Java side of the native library: the class whose native methods Plexiwand implements.
public class Plexiwand {
    static {
        System.loadLibrary("plexiwand");
    }

    public static native int copyToClipboard(String text);
    public static native int showFile(String directory, String file);
    public static native int makeCab(String[] files, String directory, String cabinetName);
    public static native int makeTransparent(String gifPath);
    public static native int saveJPEG(String path, int[] argb, int width, int height);
    public static native int wav2au(String wavPath, String auPath);
}
