#!/usr/bin/env bash
# Builds the Debian package from a release build (build-package/) and checks
# it: lintian without errors, the files a desktop needs inside. With
# --install-check (root only, and only where no velmora package is installed
# already) it also installs the package with dpkg, starts the program as its
# menu entry does against the sample sources, and removes the package again.
#   scripts/package.sh [--install-check]
set -euo pipefail
cd "$(dirname "$0")/.."
install_check=0
case "${1:-}" in
  --install-check) install_check=1 ;;
  "") ;;
  *) echo "usage: scripts/package.sh [--install-check]" >&2; exit 2 ;;
esac

build=build-package
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF "${launcher[@]}" >/dev/null
cmake --build "$build"
rm -f "$build"/velmora_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
package=$(ls "$build"/velmora_*.deb)
echo "package: $package"

# Only errors fail the check (lintian warns that it runs as root, nothing more).
lintian --fail-on error "$package"

contents=$(dpkg-deb -c "$package" | awk '{ print $6 }')
for expected in ./usr/bin/velmora ./usr/bin/velmora-cli \
  ./usr/share/applications/app.velmora.Velmora.desktop \
  ./usr/share/metainfo/app.velmora.Velmora.metainfo.xml \
  ./usr/share/icons/hicolor/scalable/apps/velmora.svg \
  ./usr/share/icons/hicolor/48x48/apps/velmora.png \
  ./usr/share/man/man1/velmora-cli.1.gz; do
  if ! grep -qxF "$expected" <<<"$contents"; then
    echo "package: $expected is missing" >&2
    exit 1
  fi
done
echo "package: lintian passed, contents complete"
[ "$install_check" -eq 1 ] || exit 0

if [ "$(id -u)" != 0 ]; then
  echo "package: --install-check needs root" >&2
  exit 1
fi
if dpkg-query -W -f='${Status}' velmora 2>/dev/null | grep -q "installed"; then
  echo "package: a velmora package is installed here already; not touching it" >&2
  exit 0
fi

. scripts/demo-helpers.sh
work=$(mktemp -d /tmp/velmora-package.XXXXXX)
installed=0
finish() {
  demo_stop_children
  [ "$installed" -eq 1 ] && dpkg -r velmora >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap finish EXIT

dpkg -i "$package" >/dev/null
installed=1
# The command of the menu entry, from the user's side: settings, data and the
# host overrides in the user's folders, nothing beside the program.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$XDG_CONFIG_HOME/Velmora"
scripts/accept-agreement.sh "$XDG_CONFIG_HOME"
endpoints="$XDG_CONFIG_HOME/Velmora/endpoints.ini"
demo_start_sample_sources "$build" "$endpoints"
demo_start_config_service "$build" "$endpoints" --answer-lookups
command=$(sed -n 's/^Exec=//p' /usr/share/applications/app.velmora.Velmora.desktop)
report=$(QT_QPA_PLATFORM=offscreen timeout 120 $command --startup-report)
if ! grep -q '^filled_at_ns' <<<"$report"; then
  echo "package: the installed program did not fill its list" >&2
  exit 1
fi
if [ ! -s "$XDG_CONFIG_HOME/Velmora/newqz.ini" ] || [ -e /usr/bin/xt_qzt ]; then
  echo "package: the installed program did not keep its settings in the user's folder" >&2
  exit 1
fi
rows=$(velmora-cli fetch baidu | wc -l)
if [ "$rows" -lt 10 ]; then
  echo "package: the installed velmora-cli printed $rows rows" >&2
  exit 1
fi

dpkg -r velmora >/dev/null
installed=0
if [ -e /usr/bin/velmora ] || [ -e /usr/share/applications/app.velmora.Velmora.desktop ]; then
  echo "package: files are left after dpkg -r" >&2
  exit 1
fi
echo "package: installed, started from its menu entry ($command), filled, removed"
