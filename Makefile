# Brevlin: the top-level commands. The work is done by the scripts in
# scripts/; every command installs what it needs first.
.PHONY: demo test win deps clean

demo:
	sh scripts/demo.sh

test:
	sh scripts/run-tests.sh

win: deps
	cmake --preset win32 && cmake --build --preset win32
	cmake --preset win64 && cmake --build --preset win64

deps:
	sh scripts/install-deps.sh

clean:
	rm -rf build
