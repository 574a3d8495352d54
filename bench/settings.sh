# The settings file the benchmark scripts start the service with: all fifteen values present,
# so that none is replaced by its default (a DBUpdateTime of 0 then means a poll on every tick).
# Usage: bench_settings FILE DATA_DIR PORT UPDATE_SECONDS LOOP_MS OBSERVE_SECONDS
bench_settings() {
  cat > "$1" <<REG
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\\Software\\Orvanta\\VORoziver]
"DBFirstUpdateTime"=dword:00000000
"DBObserveTime"=dword:$(printf '%08x' "$6")
"DBUpdateTime"=dword:$(printf '%08x' "$4")
"LoopDelayTime"=dword:$(printf '%08x' "$5")
"DURpath"="$2"
"DURstate"=dword:00000001
"TCPport"=dword:$(printf '%08x' "$3")
"VxWorksHost"="127.0.0.1"
"DURdat"="DURdat.bin"
"DURbak"="DURdat.bak"
"DURpar"="DURpar.xml"
"DURcmd"="DURcmd.xml"
"DURmtc"="DURmtc.xml"
"DURrpl"="DURrpl.xml"
"DURexp"="DURexp.xml"
REG
}
