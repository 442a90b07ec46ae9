# Brevlin: the top-level commands. The work is done by the scripts in
# scripts/; every command installs what it needs first.
.PHONY: demo test win deps clean

demo:
	sh scripts/demo.sh

test:
	sh scripts/run-tests.sh

# The Windows product and its installer (build/win32/installer/), and the
# 64-bit build that the tests run under wine64.
win: deps
	cmake --preset win32 && cmake --build --preset win32
	cmake --preset win64 && cmake --build --preset win64
	@ls build/win32/installer/*.exe 2>/dev/null || true

deps:
	sh scripts/install-deps.sh

clean:
	rm -rf build
