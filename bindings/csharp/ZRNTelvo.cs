// C# binding of the ZRNTelvo cabin library: one file to add to a host project (.NET
// Framework, .NET, Mono or Unity; C# 7).
//
//   using (var cabin = Cabin.Start("ZRNTelvoConfig.ini"))  // StartException with the reason
//   {
//       float gas = cabin["GAS"];                  // 0..1 after calibration
//       cabin["FAN"] = gas;                        // PWM: 0..1 of full duty
//       cabin.WriteText("DISPLAY", "Señal 1");     // texts: Windows-1252 on the wire
//   }                                              // Dispose closes the library
//
// The rules the declarations below follow, for anyone who writes their own:
// - every export is cdecl (CallingConvention.Cdecl), also in the 32-bit DLL;
// - bool results are one byte ([return: MarshalAs(UnmanagedType.I1)]);
// - returned texts belong to the library: they are declared IntPtr and copied out here.
//   Declared as string, the marshaller would free the library's memory and abort the host;
// - texts are Windows-1252 bytes both ways on every platform (not UTF-8, not the machine's
//   ANSI page), so they are converted here, not by the marshaller; a character that code
//   page has no byte for is refused with an ArgumentException before anything is called.
// The library name "zrntelvo" finds ZRNTelvo.dll on Windows (file names ignore case there)
// and libzrntelvo.so on Linux (the development link of libzrntelvo.so.1; with only the
// runtime file installed, map it with a Mono dllmap). When it is not found, the
// DllNotFoundException says where it was looked for.
using System;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;

namespace ZRNTelvo
{
    public enum StartResult
    {
        Ok = 1,
        ThreadFailed = 0,
        ConfigFailed = -1,
        SocketsFailed = -2,
        ModulesMissing = -3, // started all the same
        AlreadyStarted = -4,
    }

    public enum SignalType
    {
        BO = 0, BI = 1, AI = 2, PWM = 3, RELAY = 4, Virtual = 5, Free = 6, CHAR = 7,
        InputSignalBin = 10, OutputSignalBin = 11, InputSignalFloat = 12, OutputSignalFloat = 13,
        OutputSignalChar = 14,
    }

    // Kinds of GetSignalName for a module of type below 99 (channels 0..99).
    public enum ChannelKind { BO = 0, BI = 1, AI = 2, PWM = 3, RELAY = 4, CHAR = 7 }

    // Kinds of GetSignalName for a VIRTUAL module, type 99 and above (channels 0..399).
    public enum ListKind { OutputSignalBin = 0, InputSignalBin = 1, InputSignalFloat = 2, OutputSignalFloat = 3, OutputSignalChar = 4 }

    public enum ParameterKind { Behaviour = 0, Type = 1, Deadzone = 2 }

    // MP_sendCommand: 2 carries the motion parameters; the others mean what the platform
    // controller makes of them.
    public enum MotionCommand { Command0 = 0, Command1 = 1, MotionParameters = 2, Command3 = 3, Command5 = 5 }

    // Windows-1252 both ways, without depending on the encodings the runtime ships.
    public static class Cp1252
    {
        // 0x80..0x9F; the five bytes the code page leaves undefined map to the control
        // character of the same number, as on Windows.
        static readonly char[] High = {
            '\u20AC', '\u0081', '\u201A', '\u0192', '\u201E', '\u2026', '\u2020', '\u2021',
            '\u02C6', '\u2030', '\u0160', '\u2039', '\u0152', '\u008D', '\u017D', '\u008F',
            '\u0090', '\u2018', '\u2019', '\u201C', '\u201D', '\u2022', '\u2013', '\u2014',
            '\u02DC', '\u2122', '\u0161', '\u203A', '\u0153', '\u009D', '\u017E', '\u0178',
        };

        public static char ToChar(byte b) { return b >= 0x80 && b < 0xA0 ? High[b - 0x80] : (char)b; }

        // The byte of c, or -1 when Windows-1252 has none.
        public static int ToByte(char c)
        {
            if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return c;
            int i = Array.IndexOf(High, c);
            return i >= 0 ? 0x80 + i : -1;
        }

        // NUL-terminated bytes for the library; null stays null. A character without a
        // Windows-1252 form is refused: a display would show something else than was meant.
        public static byte[] Encode(string text)
        {
            if (text == null) return null;
            var bytes = new byte[text.Length + 1];
            for (int i = 0; i < text.Length; ++i)
            {
                int b = ToByte(text[i]);
                if (b < 0)
                    throw new ArgumentException(string.Format(
                        "the text \"{0}\" has no Windows-1252 form: character '{1}' (U+{2:X4}) at index {3}",
                        text, text[i], (int)text[i], i));
                bytes[i] = (byte)b;
            }
            return bytes;
        }

        // Copies a text the library returned; the library keeps its memory.
        public static string Decode(IntPtr text)
        {
            if (text == IntPtr.Zero) return "";
            var sb = new StringBuilder();
            for (int i = 0; ; ++i)
            {
                byte b = Marshal.ReadByte(text, i);
                if (b == 0) break;
                sb.Append(ToChar(b));
            }
            return sb.ToString();
        }
    }

    // The exports exactly as the library declares them (include/zrntelvo.h).
    public static class Native
    {
        public const string Library = "zrntelvo";
        const CallingConvention Cdecl = CallingConvention.Cdecl;

        [DllImport(Library, CallingConvention = Cdecl)] public static extern int start_ZRNTelvo();
        [DllImport(Library, CallingConvention = Cdecl)] public static extern int start_ZRNTelvo2(byte[] mainConfig, byte[] defaultConfig, byte[] localConfig);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(UnmanagedType.I1)] public static extern bool close_ZRNTelvo();
        [DllImport(Library, CallingConvention = Cdecl)] public static extern int getStatus_ZRNTelvo();
        [DllImport(Library, CallingConvention = Cdecl)] public static extern IntPtr getLastCommError_ZRNTelvo();

        [DllImport(Library, CallingConvention = Cdecl)] public static extern float getValue_ZRNTelvo(byte[] name);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(UnmanagedType.I1)] public static extern bool setValue_ZRNTelvo(byte[] name, float value);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(UnmanagedType.I1)] public static extern bool setValueChar_ZRNTelvo(byte[] name, byte[] text);

        [DllImport(Library, CallingConvention = Cdecl)] public static extern int getModuleNumber_ZRNTelvo();
        [DllImport(Library, CallingConvention = Cdecl)] public static extern IntPtr getModuleName_ZRNTelvo(int module);
        [DllImport(Library, CallingConvention = Cdecl)] public static extern IntPtr getModuleIP_ZRNTelvo(int module);
        [DllImport(Library, CallingConvention = Cdecl)] public static extern int getModuleStatus_ZRNTelvo(int module);
        [DllImport(Library, CallingConvention = Cdecl)] public static extern int getModuleLastComm_ZRNTelvo(int module);
        [DllImport(Library, CallingConvention = Cdecl)] public static extern int getModuleNumberOfPackets_ZRNTelvo(int module);
        [DllImport(Library, CallingConvention = Cdecl)] public static extern int getModuleParameter_ZRNTelvo(int module, int kind);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(UnmanagedType.I1)] public static extern bool setModuleParameter_ZRNTelvo(int position, int value);
        [DllImport(Library, CallingConvention = Cdecl)] public static extern IntPtr getSignalName_ZRNTelvo(int module, int kind, int channel);
        [DllImport(Library, CallingConvention = Cdecl)] public static extern int getSignalParameter_ZRNTelvo(byte[] name, int kind);
        [DllImport(Library, CallingConvention = Cdecl)] public static extern IntPtr getZAZOName_ZRNTelvo();

        [DllImport(Library, CallingConvention = Cdecl)] public static extern float getAIValueForCalibration_ZRNTelvo(byte[] name);
        [DllImport(Library, CallingConvention = Cdecl)] public static extern int setCalibration_ZRNTelvo(byte[] name, float first, float second);
        [DllImport(Library, CallingConvention = Cdecl)] public static extern int setCalibration_ZRNTelvo2(byte[] name, float first, float second, int behaviour, int deadzone);
        [DllImport(Library, CallingConvention = Cdecl)] public static extern int setCalibrationMBSeat_ZRNTelvo();
        [DllImport(Library, CallingConvention = Cdecl)] public static extern int setCalibrationDigitalSignal_ZRNTelvo(byte[] name, int inversion);

        // Host information (version 1.1 and later).
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate void LogCallback(IntPtr line, IntPtr context);
        [DllImport(Library, CallingConvention = Cdecl)] public static extern int zrnGetVersion();
        [DllImport(Library, CallingConvention = Cdecl)] public static extern IntPtr zrnGetLastStartError();
        [DllImport(Library, CallingConvention = Cdecl)] public static extern IntPtr zrnGetLogFileName();
        [DllImport(Library, CallingConvention = Cdecl)] public static extern IntPtr zrnGetSignalNameAt(int index);
        [DllImport(Library, CallingConvention = Cdecl)] [return: MarshalAs(UnmanagedType.I1)] public static extern bool zrnSetLogCallback(LogCallback callback, IntPtr context, [MarshalAs(UnmanagedType.I1)] bool writeFile);

        [DllImport(Library, CallingConvention = Cdecl)] public static extern int FFB_getStatus();
        [DllImport(Library, CallingConvention = Cdecl)] public static extern void FFB_setStrongness(float strength);
        [DllImport(Library, CallingConvention = Cdecl)] public static extern void FFB_setSpeed(float speed);
        [DllImport(Library, CallingConvention = Cdecl)] public static extern void FFB_setActive(int active);
        [DllImport(Library, CallingConvention = Cdecl)] public static extern void FFB_setLock(int locked);
        [DllImport(Library, CallingConvention = Cdecl)] public static extern void FFB_setVehicleStarted(int started);
        [DllImport(Library, CallingConvention = Cdecl)] public static extern void FFB_updateWheelParameters(float wheelParameter1, float wheelParameter2, float wheelParameter3);
        [DllImport(Library, CallingConvention = Cdecl)] public static extern void FFB_updateSteeringPosition(float position);
        [DllImport(Library, CallingConvention = Cdecl)] public static extern void FFB_updateRoadParameters(float roadParameter1, float roadParameter2);
        [DllImport(Library, CallingConvention = Cdecl)] public static extern void FFB_updateDynamicParameters(float vehicleSpeed, float dynamicParameter2, float dynamicParameter3, float dynamicParameter4, float dynamicParameter5);

        [DllImport(Library, CallingConvention = Cdecl)] public static extern void MP_updateRumble(int effect, float frequency, float intensity);
        [DllImport(Library, CallingConvention = Cdecl)] public static extern void MP_playRumble(int index, float level);
        [DllImport(Library, CallingConvention = Cdecl)] public static extern void MP_stopRumble();
        [DllImport(Library, CallingConvention = Cdecl)] public static extern float MP_getParameter(int index);
        [DllImport(Library, CallingConvention = Cdecl)] public static extern void MP_updateLiveParameter(int position, float value);
        [DllImport(Library, CallingConvention = Cdecl)] public static extern void MP_updateDynamicParameters(float x1, float y1, float x2, float y2, float z);
        [DllImport(Library, CallingConvention = Cdecl)] public static extern void MP_updateDynamicParameters2(float x1, float y1, float z1, float x2, float y2, float z2, float z3);
        [DllImport(Library, CallingConvention = Cdecl)] public static extern void MP_sendCommand(int code);
        [DllImport(Library, CallingConvention = Cdecl)] public static extern void MP_updateMotionParameters(int optimisation, int motionType, float speed, float accelerationCurve, float frontal, float lateral);
    }

    // The same functions with .NET types: strings in and out, enums for the codes.
    public static class ZrnTelvo
    {
        // The version of this binding: the library's it was written for (include/zrntelvo.h).
        public const string BindingVersion = "1.1.0";
        const int BindingMajor = 1;

        static byte[] T(string s) { return Cp1252.Encode(s); }

        static bool loaded;

        // Loads the library, or throws DllNotFoundException saying where it was looked for,
        // and checks that its major version is this binding's. Start calls it first.
        public static void EnsureLoaded()
        {
            if (loaded) return;
            int version;
            try
            {
                version = Native.zrnGetVersion();
            }
            catch (DllNotFoundException e)
            {
                throw new DllNotFoundException(NotFoundHint(), e);
            }
            catch (EntryPointNotFoundException)
            {
                version = 10000;  // a 1.0 library: no host-information functions
            }
            if (version / 10000 != BindingMajor)
                throw new InvalidOperationException(string.Format(
                    "the ZRNTelvo library is version {0}; this binding ({1}) needs major version {2}",
                    VersionText(version), BindingVersion, BindingMajor));
            loaded = true;
        }

        static string NotFoundHint()
        {
            string here = AppDomain.CurrentDomain.BaseDirectory, cwd = Directory.GetCurrentDirectory();
            if (Path.DirectorySeparatorChar == '\\')
                return "ZRNTelvo.dll was not found. Windows looks for it in the program's folder (" + here +
                       "), the system folders, the working directory (" + cwd + ") and the folders on PATH. " +
                       "In Unity it goes into Assets/Plugins/x86_64 (64-bit editor and players).";
            return "libzrntelvo.so was not found. Mono looks for it in the program's folder (" + here +
                   "), the folders on LD_LIBRARY_PATH and the system's library folders (ldconfig). An " +
                   "installation that has only libzrntelvo.so.1 needs a dllmap: <dllmap dll=\"zrntelvo\" " +
                   "target=\"libzrntelvo.so.1\"/> in the program's .config file.";
        }

        static string VersionText(int v) { return string.Format("{0}.{1}.{2}", v / 10000, v / 100 % 100, v % 100); }

        // The loaded library's version, "1.1.0".
        public static string Version { get { EnsureLoaded(); return VersionText(Native.zrnGetVersion()); } }
        // Why the last start failed (file, line, section and key for a configuration at
        // fault); "" after a start that worked or before any.
        public static string LastStartError { get { return Cp1252.Decode(Native.zrnGetLastStartError()); } }
        // The log file (relative to the working directory of the first start); "" before one exists.
        public static string LogFileName { get { return Cp1252.Decode(Native.zrnGetLogFileName()); } }

        // Every signal name of the started configuration (module signals, virtual signals,
        // USB and keyboard inputs) in name order; empty before a start and after a close.
        // "VOID", the mark of a free channel, is left out.
        public static System.Collections.Generic.List<string> SignalNames()
        {
            var names = new System.Collections.Generic.List<string>();
            for (int i = 0; i < 100000; ++i)
            {
                string name = Cp1252.Decode(Native.zrnGetSignalNameAt(i));
                if (name == "END") break;
                if (name != "VOID") names.Add(name);
            }
            return names;
        }

        static Action<string> logHandler;
        // Held here: the library calls it, so the collector must not take it.
        static readonly Native.LogCallback logCallback = OnLogLine;

        [MonoPInvokeCallback(typeof(Native.LogCallback))]
        static void OnLogLine(IntPtr line, IntPtr context)
        {
            var handler = logHandler;
            if (handler == null) return;
            try { handler(Cp1252.Decode(line)); }
            catch (Exception) { }  // nothing may unwind into the library's thread
        }

        // Every log line (without its line feed) goes to handler as well, or instead of the
        // log file when writeFile is false. handler runs on a thread of the library, one line
        // at a time, and may call back into it. null ends it: once this returns, handler is
        // no longer called (do so before a Unity domain reload).
        // The binding removes it itself when the process ends or the domain unloads (a Unity
        // domain reload), since the library must not call into an unloaded domain and a
        // runtime may wait at exit for a thread that has run managed code.
        public static void SetLogHandler(Action<string> handler, bool writeFile = true)
        {
            EnsureLoaded();
            if (handler == null)
            {
                Native.zrnSetLogCallback(null, IntPtr.Zero, true);
                logHandler = null;
                return;
            }
            if (!unloadHooked)
            {
                AppDomain.CurrentDomain.ProcessExit += (sender, e) => SetLogHandler(null);
                AppDomain.CurrentDomain.DomainUnload += (sender, e) => SetLogHandler(null);
                unloadHooked = true;
            }
            logHandler = handler;
            if (!Native.zrnSetLogCallback(logCallback, IntPtr.Zero, writeFile))
            {
                logHandler = null;
                throw new InvalidOperationException("the library could not start its log delivery thread");
            }
        }

        static bool unloadHooked;

        public static StartResult Start() { EnsureLoaded(); return (StartResult)Native.start_ZRNTelvo(); }
        public static StartResult Start(string mainConfig, string defaultConfig, string localConfig)
        {
            byte[] main = T(mainConfig), def = T(defaultConfig), local = T(localConfig);
            EnsureLoaded();
            return (StartResult)Native.start_ZRNTelvo2(main, def, local);
        }
        public static bool Close() { return Native.close_ZRNTelvo(); }
        public static int Status { get { return Native.getStatus_ZRNTelvo(); } }
        public static string LastCommError { get { return Cp1252.Decode(Native.getLastCommError_ZRNTelvo()); } }

        public static float GetValue(string name) { return Native.getValue_ZRNTelvo(T(name)); }
        public static bool SetValue(string name, float value) { return Native.setValue_ZRNTelvo(T(name), value); }
        public static bool SetValueChar(string name, string text) { return Native.setValueChar_ZRNTelvo(T(name), T(text)); }

        public static int ModuleNumber { get { return Native.getModuleNumber_ZRNTelvo(); } }
        public static string GetModuleName(int module) { return Cp1252.Decode(Native.getModuleName_ZRNTelvo(module)); }
        public static string GetModuleIP(int module) { return Cp1252.Decode(Native.getModuleIP_ZRNTelvo(module)); }
        public static bool IsModuleLinked(int module) { return Native.getModuleStatus_ZRNTelvo(module) == 1; }
        public static int GetModuleLastCommMs(int module) { return Native.getModuleLastComm_ZRNTelvo(module); }
        public static int GetModulePackets(int module) { return Native.getModuleNumberOfPackets_ZRNTelvo(module); }
        public static int GetModuleType(int module) { return Native.getModuleParameter_ZRNTelvo(module, 0); }
        public static bool SetModuleParameter(int position, int value) { return Native.setModuleParameter_ZRNTelvo(position, value); }
        public static string GetSignalName(int module, ChannelKind kind, int channel) { return Cp1252.Decode(Native.getSignalName_ZRNTelvo(module, (int)kind, channel)); }
        public static string GetSignalName(int module, ListKind kind, int channel) { return Cp1252.Decode(Native.getSignalName_ZRNTelvo(module, (int)kind, channel)); }
        public static int GetSignalParameter(string name, ParameterKind kind) { return Native.getSignalParameter_ZRNTelvo(T(name), (int)kind); }
        public static string ZazoName { get { return Cp1252.Decode(Native.getZAZOName_ZRNTelvo()); } }

        // Calibration results: 1 done, 0 refused, -1 unknown name, -2 file (or not digital).
        public static float GetAIValueForCalibration(string name) { return Native.getAIValueForCalibration_ZRNTelvo(T(name)); }
        public static int SetCalibration(string name, float first, float second) { return Native.setCalibration_ZRNTelvo(T(name), first, second); }
        public static int SetCalibration(string name, float first, float second, int behaviour, int deadzone)
        {
            return Native.setCalibration_ZRNTelvo2(T(name), first, second, behaviour, deadzone);
        }
        public static int SetCalibrationDigitalSignal(string name, int inversion) { return Native.setCalibrationDigitalSignal_ZRNTelvo(T(name), inversion); }
    }

    // IL2CPP (Unity players) calls back into managed code only through static methods
    // marked so; it knows the attribute by its name.
    [AttributeUsage(AttributeTargets.Method)]
    public sealed class MonoPInvokeCallbackAttribute : Attribute
    {
        public MonoPInvokeCallbackAttribute(Type type) { Type = type; }
        public Type Type { get; private set; }
    }

    public class ZrnTelvoException : Exception
    {
        public ZrnTelvoException(string message) : base(message) { }
    }

    // A start that did not start: Result, the library's Reason and the LogFile explaining it.
    public sealed class StartException : ZrnTelvoException
    {
        public StartException(StartResult result, string reason, string logFile)
            : base("start failed with " + result + (reason.Length > 0 ? ": " + reason : "") +
                   (logFile.Length > 0 ? " (log file " + Path.GetFullPath(logFile) + ")" : " (no log file was made)"))
        {
            Result = result;
            Reason = reason;
            LogFile = logFile;
        }
        public StartResult Result { get; private set; }
        public string Reason { get; private set; }
        public string LogFile { get; private set; }
    }

    // A write the library refused: a signal of another type, or one it computes itself.
    public class SignalException : ZrnTelvoException
    {
        public SignalException(string message) : base(message) { }
    }

    // The started configuration has no signal of this name.
    public sealed class NoSuchSignalException : SignalException
    {
        public NoSuchSignalException(string name) : base("no such signal: \"" + name + "\" (not in the started configuration)")
        {
            Name = name;
        }
        public string Name { get; private set; }
    }

    // The started library as a disposable handle: Dispose (the end of a using block, a
    // Unity OnDisable) closes it, so the next start does not answer AlreadyStarted. The
    // library is one per process: one Cabin at a time.
    public sealed class Cabin : IDisposable
    {
        bool closed;

        Cabin(StartResult result) { Result = result; }

        // Starts on the given files (relative to the working directory). Throws
        // StartException for every result but Ok and ModulesMissing (started all the same;
        // with requireAllModules it closes again and throws).
        public static Cabin Start(string mainConfig, string defaultConfig = "ZRNTelvoConfigDefault.ini",
                                  string localConfig = "ZRNTelvoConfigLocal.ini", bool requireAllModules = false)
        {
            var result = ZrnTelvo.Start(mainConfig, defaultConfig, localConfig);
            if (result == StartResult.Ok || (result == StartResult.ModulesMissing && !requireAllModules))
                return new Cabin(result);
            string reason = ZrnTelvo.LastStartError;
            if (result == StartResult.ModulesMissing) ZrnTelvo.Close();
            throw new StartException(result, reason, ZrnTelvo.LogFileName);
        }

        public StartResult Result { get; private set; }
        public bool IsClosed { get { return closed; } }

        // Reads or writes a signal: NoSuchSignalException for a name the configuration does
        // not declare (getValue's -1 is also a valid value, so only then is it looked up).
        public float this[string name]
        {
            get { return Read(name); }
            set { Write(name, value); }
        }

        public bool HasSignal(string name) { return Native.getSignalParameter_ZRNTelvo(Cp1252.Encode(name), (int)ParameterKind.Type) != -1; }

        public float Read(string name)
        {
            float v = Native.getValue_ZRNTelvo(Cp1252.Encode(name));
            if (v == -1 && !HasSignal(name)) throw new NoSuchSignalException(name);
            return v;
        }

        public void Write(string name, float value)
        {
            if (Native.setValue_ZRNTelvo(Cp1252.Encode(name), value)) return;
            if (!HasSignal(name)) throw new NoSuchSignalException(name);
            throw new SignalException("setValue refused for \"" + name + "\" (a text signal, or computed by the library)");
        }

        public void WriteText(string name, string text)
        {
            if (Native.setValueChar_ZRNTelvo(Cp1252.Encode(name), Cp1252.Encode(text))) return;
            if (!HasSignal(name)) throw new NoSuchSignalException(name);
            throw new SignalException("setValueChar refused for \"" + name + "\" (not a text signal)");
        }

        // Closes the library once; true when every socket closed.
        public bool Close()
        {
            if (closed) return false;
            closed = true;
            return ZrnTelvo.Close();
        }

        public void Dispose() { Close(); }
    }
}
