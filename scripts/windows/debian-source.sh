# Fetching Debian's source packages for the Windows builds, through a private apt
# configuration: the machine's own apt configuration and package lists stay as they are.
# Sourced by build-deps and build-qt, which set:
#   apt_dir      folder of the private configuration (created here)
#   source_dir   folder the source packages are unpacked into
# and get fetch_source PACKAGE, which prints the unpacked tree's path.

apt_opts=(
  -o "Dir::Etc::sourcelist=$apt_dir/sources.list"
  -o "Dir::Etc::sourceparts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  # The files land in our own folder, which apt's unprivileged download user cannot write to.
  -o "APT::Sandbox::User=$(id -un)"
)
# The lists are read anew once per run: a mirror may have moved on since the last one.
rm -f "$apt_dir/.ready"

prepare_apt() {
  [ -f "$apt_dir/.ready" ] && return
  rm -rf "$apt_dir"
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  : > "$apt_dir/sources.list"
  # The same archives the machine installs its binary packages from, asked for sources instead.
  if [ -f /etc/apt/sources.list ]; then
    sed -nE 's/^[[:space:]]*deb[[:space:]]+/deb-src /p' /etc/apt/sources.list > "$apt_dir/sources.list"
  fi
  local f
  for f in /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    case "$f" in
      *.sources) sed -E 's/^Types:.*/Types: deb-src/' "$f" > "$apt_dir/sources.list.d/$(basename "$f")" ;;
      *.list) sed -nE 's/^[[:space:]]*deb[[:space:]]+/deb-src /p' "$f" > "$apt_dir/sources.list.d/$(basename "$f")" ;;
    esac
  done
  echo "== Списки исходных пакетов" >&2
  # An archive without source indexes only warns here; a package that cannot be found fails below.
  apt-get "${apt_opts[@]}" update -qq || echo "apt-get update сообщил об ошибках; продолжаем с тем, что получено" >&2
  touch "$apt_dir/.ready"
}

# Fetches and unpacks Debian's source package into $source_dir/<package>/ and prints the
# tree's path. Tries the newest version first; a mirror may lack the newest one's files.
fetch_source() {
  local pkg=$1 dir=$source_dir/$1
  if [ -f "$dir/.unpacked" ]; then
    cat "$dir/.unpacked"
    return
  fi
  prepare_apt
  local versions v tree
  versions=$(apt-cache "${apt_opts[@]}" showsrc "$pkg" | sed -n 's/^Version: //p' | sort -Vr | uniq)
  if [ -z "$versions" ]; then
    echo "Исходный пакет $pkg не найден в источниках apt" >&2
    return 1
  fi
  for v in $versions; do
    rm -rf "$dir"
    mkdir -p "$dir"
    if (cd "$dir" && apt-get "${apt_opts[@]}" source -qq "$pkg=$v" >"$dir/fetch.log" 2>&1); then
      tree=$(find "$dir" -mindepth 1 -maxdepth 1 -type d | head -1)
      echo "$pkg $v" > "$tree/.debian-source-version"
      echo "$tree" > "$dir/.unpacked"
      echo "$tree"
      return
    fi
    echo "Не удалось получить $pkg $v, пробуем более раннюю версию" >&2
  done
  echo "Исходный пакет $pkg не удалось получить; журнал: $dir/fetch.log" >&2
  return 1
}
