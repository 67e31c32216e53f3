// JNI entry points through which a Java virtual machine calls the native methods of the class
// Plexiwand (static or instance methods alike: the object or class reference is ignored).

#include "native/NativeMethods.h"

#include <jni.h>

#include <string>
#include <vector>

using namespace plexiwand;

namespace {

// Picks one to four bytes by the code point's range; U+00E9 gives 0xC3 (0xC0|3) then 0xA9
// (0x80|0x29).
void appendUtf8(std::string& out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The Java string as real UTF-8 (not the VM's modified UTF-8), whole. False for null, an
// unpaired surrogate or, for paths, an embedded NUL.
bool toUtf8(JNIEnv* env, jstring s, std::string& out, bool allowNul = false)
{
    out.clear();
    if (s == nullptr)
        return false;
    const jsize n = env->GetStringLength(s);
    // GetStringChars yields UTF-16 units, which this loop turns into standard UTF-8 itself.
    const jchar* chars = env->GetStringChars(s, nullptr);
    if (chars == nullptr)
        return false; // OutOfMemoryError pending
    bool ok = true;
    // The length in UTF-16 units is a lower bound on the UTF-8 size.
    out.reserve(static_cast<std::size_t>(n));
    for (jsize i = 0; i < n && ok; ++i) {
        std::uint32_t c = chars[i];
        // A high surrogate followed by a low one forms one code point: D83D DE00 gives 0x10000 +
        // 0xF400 + 0x200 = 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && chars[i + 1] >= 0xDC00 && chars[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (chars[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            ok = false;
        } else if (c == 0 && !allowNul) {
            ok = false;
        }
        if (ok)
            appendUtf8(out, c);
    }
    // The chars are released on every path once they have been obtained, including after a
    // rejected character.
    env->ReleaseStringChars(s, chars);
    return ok;
}

} // namespace

extern "C" {

JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM*, void*)
{
    // Tells the VM which JNI version this library needs.
    return JNI_VERSION_1_6;
}

JNIEXPORT jint JNICALL Java_Plexiwand_copyToClipboard(JNIEnv* env, jobject, jstring text)
{
    std::string value;
    // Clipboard text may carry NUL characters, so only this caller passes allowNul.
    if (!toUtf8(env, text, value, true))
        return 0;
    return nativeCopyToClipboard(value);
}

JNIEXPORT jint JNICALL Java_Plexiwand_showFile(JNIEnv* env, jobject, jstring directory, jstring file)
{
    std::string dir, name;
    if (!toUtf8(env, directory, dir) || !toUtf8(env, file, name))
        return 0;
    return nativeShowFile(dir, name);
}

JNIEXPORT jint JNICALL Java_Plexiwand_makeCab(JNIEnv* env, jobject, jobjectArray files, jstring directory,
                                              jstring cabinetName)
{
    std::string dir, cab;
    // A null array returns 0 before any JNI call is made on it.
    if (files == nullptr || !toUtf8(env, directory, dir) || !toUtf8(env, cabinetName, cab))
        return 0;
    const jsize count = env->GetArrayLength(files);
    std::vector<std::string> names(static_cast<std::size_t>(count));
    for (jsize i = 0; i < count; ++i) {
        auto element = static_cast<jstring>(env->GetObjectArrayElement(files, i));
        // If the VM raised an exception, 0 is returned and the exception stays pending for the
        // Java caller.
        if (env->ExceptionCheck())
            return 0;
        bool ok = toUtf8(env, element, names[static_cast<std::size_t>(i)]);
        // Each element's local reference is freed at once, so a long array does not fill the local
        // reference table.
        if (element != nullptr)
            env->DeleteLocalRef(element);
        if (!ok)
            return 0;
    }
    return nativeMakeCab(names, dir, cab);
}

JNIEXPORT jint JNICALL Java_Plexiwand_makeTransparent(JNIEnv* env, jobject, jstring gifPath)
{
    std::string path;
    if (!toUtf8(env, gifPath, path))
        return 0;
    return nativeMakeTransparent(path);
}

JNIEXPORT jint JNICALL Java_Plexiwand_saveJPEG(JNIEnv* env, jobject, jstring path, jintArray argb, jint width,
                                               jint height)
{
    std::string target;
    if (argb == nullptr || !toUtf8(env, path, target))
        return 0;
    // The length is kept in 64 bits so that offset + count in the reader cannot overflow.
    const std::int64_t length = env->GetArrayLength(argb);
    auto reader = [env, argb, length](std::int64_t offset, std::int32_t count, std::int32_t* out) {
        // The range is checked before the copy: with length 100, offset 96 and count 5 the end is
        // 101, so the read fails.
        if (offset < 0 || count < 0 || offset + count > length)
            return false;
        env->GetIntArrayRegion(argb, static_cast<jsize>(offset), count, reinterpret_cast<jint*>(out));
        // An exception raised by GetIntArrayRegion becomes false, which stops the JPEG save.
        return !env->ExceptionCheck();
    };
    return nativeSaveJpeg(target, reader, length, width, height);
}

JNIEXPORT jint JNICALL Java_Plexiwand_wav2au(JNIEnv* env, jobject, jstring wavPath, jstring auPath)
{
    std::string wav, au;
    if (!toUtf8(env, wavPath, wav) || !toUtf8(env, auPath, au))
        return 0;
    return nativeWav2Au(wav, au);
}
}
