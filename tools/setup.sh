#!/usr/bin/env bash
# Installs what building and testing the engine needs on a Debian machine
# (run as root).  Does nothing when everything is already there.
set -euo pipefail

packages=(g++ cmake make libgtest-dev libfathom-dev)
missing=()
for pkg in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
fi
