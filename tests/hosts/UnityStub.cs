// Just enough of UnityEngine for the script of docs/unity.md to compile against the
// binding as it is (tests/hosts/csharp.sh).
namespace UnityEngine
{
    public class MonoBehaviour { }

    public static class Debug
    {
        public static void Log(object message) { }
        public static void LogWarning(object message) { }
        public static void LogError(object message) { }
    }

    public static class Application
    {
        public static string streamingAssetsPath { get { return "."; } }
    }
}
