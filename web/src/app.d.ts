// See https://svelte.dev/docs/kit/types#app.d.ts
import type { NativeBridge } from '$lib/types';

declare global {
	namespace App {
		interface Error {
			message: string;
		}
	}

	interface Window {
		/** Base URL of the local service, set by the desktop program once the service is up. */
		__ZV_BACKEND_URL?: string;
		/** True in pages shown by the desktop program. */
		__ZV_IS_DESKTOP?: boolean;
		/** Command bridge of the desktop program. */
		__ZV_NATIVE__?: Partial<NativeBridge>;
	}
}

export {};
