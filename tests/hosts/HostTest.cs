// The C# binding against the library and the module simulator (tests/hosts/cabin.ini),
// run under Mono. Arguments: simulator program, cabin configuration, scratch folder.
// Exit code 0 when every check passed.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Text.RegularExpressions;
using System.Threading;
using ZRNTelvo;

static class HostTest
{
    static int failures;

    static void Check(bool ok, string what)
    {
        if (ok) return;
        Console.Error.WriteLine("check failed: " + what);
        ++failures;
    }

    // The simulator's report so far, as Latin-1 text: one char per byte, so Windows-1252
    // bytes can be matched exactly (Latin1, also for files).
    static string Report(MemoryStream seen)
    {
        lock (seen) return Latin1(seen.ToArray());
    }

    static string Latin1(byte[] b)
    {
        var chars = new char[b.Length];
        for (int i = 0; i < b.Length; ++i) chars[i] = (char)b[i];
        return new string(chars);
    }

    static bool WaitFor(Func<bool> condition, int ms = 10000)
    {
        var watch = Stopwatch.StartNew();
        while (watch.ElapsedMilliseconds < ms)
        {
            if (condition()) return true;
            Thread.Sleep(50);
        }
        return condition();
    }

    // Run without the library on the search path: the error says where it was looked for.
    static int NotFound()
    {
        try
        {
            ZrnTelvo.EnsureLoaded();
            Console.Error.WriteLine("the library was found although it should not be");
            return 1;
        }
        catch (DllNotFoundException e)
        {
            bool hint = e.Message.Contains("LD_LIBRARY_PATH") && e.Message.Contains("dllmap") &&
                        e.Message.Contains(AppDomain.CurrentDomain.BaseDirectory);
            Console.WriteLine(hint ? "csharp host: the missing library is explained" : "no hint: " + e.Message);
            return hint ? 0 : 1;
        }
    }

    static int Main(string[] args)
    {
        if (args.Length == 1 && args[0] == "notfound") return NotFound();
        string sim = args[0], work = Path.GetFullPath(args[2]);
        Directory.CreateDirectory(work);
        Directory.SetCurrentDirectory(work);  // the library's log file goes here
        // A copy: calibration rewrites the configuration the library started on.
        string cabin = Path.Combine(work, "cabin.ini");
        File.Copy(args[1], cabin);

        var seen = new MemoryStream();
        var start = new ProcessStartInfo(sim, "\"" + cabin + "\" --print --seconds 120")
        {
            UseShellExecute = false,
            RedirectStandardOutput = true,
        };
        var simulator = Process.Start(start);
        var reader = new Thread(() =>
        {
            var buffer = new byte[4096];
            int n;
            while ((n = simulator.StandardOutput.BaseStream.Read(buffer, 0, buffer.Length)) > 0)
                lock (seen) seen.Write(buffer, 0, n);
        });
        reader.Start();
        try
        {
            if (!WaitFor(() => Report(seen).Contains("modules from")))
            {
                Console.Error.WriteLine("the simulator did not start: " + Report(seen));
                return 1;
            }
            Run(cabin, seen);
        }
        finally
        {
            if (!simulator.HasExited) simulator.Kill();
            simulator.WaitForExit();
            reader.Join();
        }
        Console.WriteLine(failures == 0 ? "csharp host: all checks passed" : "csharp host: " + failures + " checks failed");
        return failures == 0 ? 0 : 1;
    }

    static void Run(string cabin, MemoryStream seen)
    {
        Check(ZrnTelvo.Version == ZrnTelvo.BindingVersion, "the library's version is the binding's: " + ZrnTelvo.Version);
        var lines = new List<string>();
        ZrnTelvo.SetLogHandler(line => { lock (lines) lines.Add(line + " status " + ZrnTelvo.Status); });
        Check(ZrnTelvo.Start("absent.ini", "", "") == StartResult.ConfigFailed, "a missing configuration answers -1");
        Check(ZrnTelvo.LastStartError == "absent.ini: the main configuration file cannot be found or opened", "the reason: " + ZrnTelvo.LastStartError);
        Check(!ZrnTelvo.Close(), "close after a failed start answers false");
        Check(WaitFor(() => { lock (lines) return lines.Exists(l => l.Contains("Archivo no encontrado")); }),
              "the log handler got the start's lines");
        ZrnTelvo.SetLogHandler(null);
        int count;
        lock (lines) count = lines.Count;
        ZrnTelvo.Close();
        Thread.Sleep(100);
        lock (lines) Check(lines.Count == count, "no line after the handler was removed");
        try
        {
            Cabin.Start("absent.ini", "", "");
            Check(false, "Cabin.Start of a missing configuration throws");
        }
        catch (StartException e)
        {
            Check(e.Result == StartResult.ConfigFailed && e.Reason.Contains("absent.ini") &&
                  e.Message.Contains(Path.GetFullPath(ZrnTelvo.LogFileName)), "the start error's reason and log: " + e.Message);
        }

        // The handle closes at the end of its using block, so the next start is not refused.
        using (var handle = Cabin.Start(cabin))
        {
            Check(handle.Result == StartResult.Ok, "the handle's start answers Ok");
            handle["VFLOAT_A"] = 0.75f;
            Check(handle["VFLOAT_A"] == 0.75f, "a float output written through the handle reads back");
            Check(handle.HasSignal("lamp_a") && !handle.HasSignal("NO_SUCH"), "HasSignal");
            var names = ZrnTelvo.SignalNames();
            Check(names.Contains("LAMP_A") && names.Contains("VTEXT_A") && names.Contains("ENGINEON") &&
                  !names.Contains("VOID"), "every signal listed: " + string.Join(",", names));
            try { var v = handle["NO_SUCH"]; Check(false, "reading an unknown name throws, not " + v); }
            catch (NoSuchSignalException e) { Check(e.Name == "NO_SUCH" && e.Message.Contains("no such signal"), e.Message); }
            try { handle.WriteText("FAN_A", "x"); Check(false, "a text to a PWM output throws"); }
            catch (NoSuchSignalException) { Check(false, "FAN_A exists"); }
            catch (SignalException) { }
            try { handle.WriteText("VTEXT_A", "\u6F22"); Check(false, "a text without a Windows-1252 form throws"); }
            catch (ArgumentException e) { Check(e.Message.Contains("U+6F22") && e.Message.Contains("index 0"), e.Message); }
        }

        var started = ZrnTelvo.Start(cabin, "ZRNTelvoConfigDefault.ini", "ZRNTelvoConfigLocal.ini");
        Check(started == StartResult.Ok, "start answers 1, not " + started);
        Check(ZrnTelvo.Start(cabin, "", "") == StartResult.AlreadyStarted, "a second start answers -4");
        Check(ZrnTelvo.Status == 1, "status 1 after start");

        // Texts out: returned as pointers the library keeps; read many times, never freed.
        Check(ZrnTelvo.ModuleNumber == 2, "two modules");
        for (int i = 0; i < 1000; ++i)
            if (ZrnTelvo.GetModuleName(0) != "PA\u00d1EL") { Check(false, "module name PAÑEL: " + ZrnTelvo.GetModuleName(0)); break; }
        Check(ZrnTelvo.GetModuleIP(0) == "127.0.0.41", "module address");
        Check(ZrnTelvo.GetModuleType(1) == 100, "module 1 is VIRTUAL type 100");
        Check(ZrnTelvo.GetSignalName(0, ChannelKind.BO, 1) == "LAMP_B", "BO channel 1 is LAMP_B");
        Check(ZrnTelvo.GetSignalName(0, ChannelKind.BO, 2) == "END", "BO channel 2 is END");
        Check(ZrnTelvo.GetSignalName(1, ListKind.OutputSignalChar, 0) == "VTEXT_A", "the VIRTUAL text output");
        Check(ZrnTelvo.GetSignalParameter("lever_a", ParameterKind.Type) == (int)SignalType.AI, "LEVER_A is an analogue input");
        Check(ZrnTelvo.LastCommError.StartsWith("ZRNTelvoCommError: "), "last communication error text");

        // Reading: the simulator toggles the key and sweeps the lever.
        var keys = new HashSet<float>();
        var levers = new HashSet<float>();
        bool moved = WaitFor(() =>
        {
            keys.Add(ZrnTelvo.GetValue("KEY_A"));
            levers.Add((float)Math.Round(ZrnTelvo.GetValue("LEVER_A"), 3));
            return keys.Contains(0) && keys.Contains(1) && keys.Count == 2 && levers.Count >= 3;
        });
        Check(moved, "the key toggles and the lever moves");
        foreach (var v in levers) Check(v >= 0 && v <= 1, "lever value within 0..1: " + v);
        Check(ZrnTelvo.IsModuleLinked(0) && ZrnTelvo.IsModuleLinked(1), "both modules linked");
        Check(ZrnTelvo.GetModulePackets(0) > 0, "frames counted");

        // Writing, and a text in with a non-ASCII character.
        foreach (var name in new[] { "LAMP_A", "LAMP_B", "HORN_A", "VBIT_A" })
            Check(ZrnTelvo.SetValue(name, 1), "write " + name);
        Check(ZrnTelvo.SetValue("FAN_A", 0.5f), "write FAN_A");
        Check(ZrnTelvo.SetValue("VFLOAT_A", 0.25f), "write VFLOAT_A");
        Check(ZrnTelvo.SetValueChar("VTEXT_A", "Se\u00f1al 1"), "write VTEXT_A");
        var panelOn = new Regex("PA\u00d1EL .* BO 1000000000000000  PWM 511  RELAY 1");
        var bridgeOn = new Regex("BRIDGE .* BITS 0000000000000001 FLOAT 0\\.250 .* TEXT \"Se\u00f1al 1\"");
        Check(WaitFor(() => panelOn.IsMatch(Report(seen)) && bridgeOn.IsMatch(Report(seen))),
              "the simulator saw the outputs (and the Windows-1252 text)");
        Check(ZrnTelvo.SetValue("FAN_A", 64), "write FAN_A 64");
        Check(WaitFor(() => Regex.IsMatch(Report(seen), "PA\u00d1EL .*  PWM 1023  RELAY 1")), "PWM 64 goes out as full duty");

        // Calibration: codes, and the declaration rewritten in the started file.
        Check(ZrnTelvo.GetAIValueForCalibration("LEVER_A") >= 0, "the lever's voltage");
        Check(ZrnTelvo.GetAIValueForCalibration("KEY_A") == -1, "no voltage for a digital input");
        Check(ZrnTelvo.SetCalibration("NO_SUCH", 0, 10) == -1, "calibration of an unknown name answers -1");
        Check(ZrnTelvo.SetCalibration("KEY_A", 0, 10) == 0, "calibration of a digital input answers 0");
        Check(ZrnTelvo.SetCalibrationDigitalSignal("LEVER_A", 1) == -2, "digital calibration of an analogue input answers -2");
        Check(ZrnTelvo.SetCalibrationDigitalSignal("KEY_B", 1) == 1, "digital calibration of KEY_B");
        Check(ZrnTelvo.GetSignalParameter("KEY_B", ParameterKind.Behaviour) == 1, "KEY_B inverted");
        Check(ZrnTelvo.SetCalibration("LEVER_A", 0, 10, 0, 7) == 1, "calibration of LEVER_A");
        Check(ZrnTelvo.GetSignalParameter("LEVER_A", ParameterKind.Deadzone) == 7, "LEVER_A dead zone 7");
        string file = Latin1(File.ReadAllBytes(cabin));
        Check(Regex.IsMatch(file, "IP_0_BI=KEY_A,0,KEY_B[,:]1\r\n"), "KEY_B's declaration rewritten: " + file);
        Check(Regex.IsMatch(file, "IP_0_AI=LEVER_A:[0-9.]+:[0-9.]+:7\\.0+(@[0-9.]+)?:0\r\n"), "LEVER_A's declaration rewritten");
        Check(file.Contains("IP_0_NAME=PA\u00d1EL\r\n"), "the rest of the file kept, Windows-1252 bytes included");

        Check(!ZrnTelvo.SetValue("NO_SUCH", 1), "an unknown name is refused");
        Check(!ZrnTelvo.SetValueChar("FAN_A", "text"), "a text to a PWM output is refused");
        Check(ZrnTelvo.GetValue("NO_SUCH") == -1, "an unknown name reads -1");

        Check(ZrnTelvo.Close(), "close answers true");
        Check(!ZrnTelvo.Close(), "a second close answers false");
    }
}
