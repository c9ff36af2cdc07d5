// C# binding of the ZRNTelvo cabin library: one file to add to a host project (.NET
// Framework, .NET or Mono; C# 7).
//
//   if (ZrnTelvo.Start("ZRNTelvoConfig.ini", "ZRNTelvoConfigDefault.ini", "ZRNTelvoConfigLocal.ini") < 0) ...
//   float gas = ZrnTelvo.GetValue("GAS");         // 0..1 after calibration
//   ZrnTelvo.SetValue("FAN", gas);                // PWM: 0..1 of full duty
//   ZrnTelvo.SetValueChar("DISPLAY", "Señal 1");  // texts: Windows-1252 on the wire
//   ZrnTelvo.Close();
//
// The rules the declarations below follow, for anyone who writes their own:
// - every export is cdecl (CallingConvention.Cdecl), also in the 32-bit DLL;
// - bool results are one byte ([return: MarshalAs(UnmanagedType.I1)]);
// - returned texts belong to the library: they are declared IntPtr and copied out here.
//   Declared as string, the marshaller would free the library's memory and abort the host;
// - texts are Windows-1252 bytes both ways on every platform (not UTF-8, not the machine's
//   ANSI page), so they are converted here, not by the marshaller.
// The library name "zrntelvo" finds ZRNTelvo.dll on Windows (file names ignore case there)
// and libzrntelvo.so on Linux (the development link of libzrntelvo.so.1; with only the
// runtime file installed, map it with a Mono dllmap).
using System;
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

        // A character without a Windows-1252 form becomes '?'.
        public static byte ToByte(char c)
        {
            if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return (byte)c;
            int i = Array.IndexOf(High, c);
            return i >= 0 ? (byte)(0x80 + i) : (byte)'?';
        }

        // NUL-terminated bytes for the library; null stays null.
        public static byte[] Encode(string text)
        {
            if (text == null) return null;
            var bytes = new byte[text.Length + 1];
            for (int i = 0; i < text.Length; ++i) bytes[i] = ToByte(text[i]);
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
        static byte[] T(string s) { return Cp1252.Encode(s); }

        public static StartResult Start() { return (StartResult)Native.start_ZRNTelvo(); }
        public static StartResult Start(string mainConfig, string defaultConfig, string localConfig)
        {
            return (StartResult)Native.start_ZRNTelvo2(T(mainConfig), T(defaultConfig), T(localConfig));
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
}
