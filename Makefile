# The two commands of the README: `make run` and `make test`. Both install what is missing first.
BUILD_DIR ?= build
# Front-end environment of this build: local talks to the dev platform server on 127.0.0.1:8030.
QEL_ENV ?= local

.PHONY: run test deps web native build clean

deps:
	@bash scripts/install-deps.sh

web: deps
	cd web && VITE_QEL_ENV=$(QEL_ENV) npm run build

native: deps web
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQEL_WEB_ENV=$(QEL_ENV) \
	  -DQEL_UPDATE_BASE=$(if $(filter local,$(QEL_ENV)),http://127.0.0.1:8030)
	cmake --build $(BUILD_DIR)

build: native

run: build
	@bash scripts/run.sh $(BUILD_DIR)

test: build
	@bash scripts/test.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) web/dist
