# The two commands of the README: `make run` and `make test`. Both install what is missing first.
BUILD_DIR ?= build
# Front-end environment of this build: local talks to the dev platform server on 127.0.0.1:8030.
QEL_ENV ?= local

.PHONY: run test deps web native build package clean windows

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

# The host's core cross-built for Windows (mingw-w64) in build-windows/, its tests run under Wine.
windows: deps web
	@bash scripts/windows-test.sh build-windows

# The release in its own build folder: the front end for the platform server (prod), the Debian package
# and the signed update archive. The release key: QEL_UPDATER_PUBKEY and QEL_UPDATER_SECRET_KEY (a path).
RELEASE_DIR ?= build-release
package: deps
	cd web && VITE_QEL_ENV=prod npm run build -- --outDir $(CURDIR)/$(RELEASE_DIR)/web-dist --emptyOutDir
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQEL_WEB_ENV=prod \
	  -DQEL_WEB_DIST=$(CURDIR)/$(RELEASE_DIR)/web-dist -DQEL_BUILD_TESTS=OFF -DQEL_DEV_UPDATE_PACKAGE=OFF \
	  -DQEL_UPDATER_PUBKEY=$(QEL_UPDATER_PUBKEY) -DQEL_UPDATER_SECRET_KEY=$(QEL_UPDATER_SECRET_KEY)
	cmake --build $(RELEASE_DIR) --target package update_archive
	@ls -l $(RELEASE_DIR)/*.deb $(RELEASE_DIR)/qelai-*.tar.gz*

clean:
	rm -rf $(BUILD_DIR) $(RELEASE_DIR) build-windows web/dist
