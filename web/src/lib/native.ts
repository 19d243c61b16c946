import type { NativeBridge } from './types';

/** Whether the page runs inside the desktop program. */
export function isDesktop(): boolean {
	return typeof window !== 'undefined' && window.__ZV_IS_DESKTOP === true;
}

/**
 * The bridge members the page may use: both absent outside the desktop program, each absent
 * when the bridge lacks it.
 */
export function nativeBridge(): Partial<NativeBridge> {
	if (!isDesktop()) return {};
	const bridge = window.__ZV_NATIVE__;
	if (!bridge) return {};
	return {
		invoke: typeof bridge.invoke === 'function' ? bridge.invoke.bind(bridge) : undefined,
		listen: typeof bridge.listen === 'function' ? bridge.listen.bind(bridge) : undefined
	};
}

/** The running build's version stamp, or "dev" outside the desktop program or on failure. */
export async function currentVersion(): Promise<string> {
	const { invoke } = nativeBridge();
	if (!invoke) return 'dev';
	try {
		const version = await invoke<unknown>('get_current_version');
		return typeof version === 'string' && version ? version : 'dev';
	} catch {
		return 'dev';
	}
}
